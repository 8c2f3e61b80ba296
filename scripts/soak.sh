#!/usr/bin/env bash
# A long run of the daemon in the emulator: two channels (the French recording under its own PMT
# PID and under a second one), a zap every ZAP_SECONDS (default 12) with a host menu opened and
# closed between the zaps. The daemon's resident memory, open descriptors and threads are taken
# after a warm-up and again at the end; the script fails when the daemon died or any of them grew
# beyond its allowance (resident memory RSS_ALLOWANCE_KB, default 256 kB; descriptors and threads
# none).
#     scripts/soak.sh MINUTES [BUILD_DIR]
set -euo pipefail
minutes=${1:?usage: scripts/soak.sh MINUTES [BUILD_DIR]}
build=${2:-build}
zap_seconds=${ZAP_SECONDS:-12}
rss_allowance=${RSS_ALLOWANCE_KB:-256}
repo=$(cd "$(dirname "$0")/.." && pwd)
# The recordings' folder: as given, else the samples shipped with the project.
recording=${QUILP_DATA_DIR:-$repo/samples}/fr-teletext-889.ts
[ -r "$recording" ] || { echo "soak: $recording is missing (QUILP_DATA_DIR names its folder)" >&2; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/quilp-soak.XXXXXX")
log=$root/events.log
total=$((minutes * 60))
warmup=$((total < 600 ? total / 5 : 120)) # a few zaps and rounds before the first figures

mkdir -p "$root/var/etc"
printf 'language: fra\nverbose: 1\n' > "$root/var/etc/quilp_text.cfg"
# The commands for the whole run, then quit; the figures are taken before the quit comes.
{
    for ((t = 0; t < total + 30; t += zap_seconds)); do
        half=$((zap_seconds / 2))
        echo "zap $(((t / zap_seconds) % 2 + 1))"
        echo "wait $half"
        echo "menu on"
        echo "wait 1"
        echo "menu off"
        echo "wait $((zap_seconds - half - 1))"
    done
    echo "quit"
} > "$root/script"

"$build/bin/quilp_emu" --root "$root" --channel "$recording" --channel "$recording@0x1a0" \
    --script "$root/script" --log "$log" -- quilp_text -v >/dev/null 2>&1 &
emulator=$!
trap 'kill $emulator 2>/dev/null || true; wait $emulator 2>/dev/null || true; rm -rf "$root"' EXIT

until [ -s "$root/tmp/quilp_text.pid" ]; do
    kill -0 $emulator 2>/dev/null || { echo "soak: quilp_emu ended" >&2; cat "$log" >&2; exit 1; }
    sleep 0.2
done
pid=$(sed -n 's/^Pid: \([0-9]*\).*/\1/p' "$root/tmp/quilp_text.pid")

# The daemon's resident memory (kB), open descriptors and threads, each the value seen most often
# over ten looks a second apart, so that a look taken while a zap replaces the decoding session
# (its thread and its descriptors) does not count.
count() { find "$1" -mindepth 1 -maxdepth 1 | wc -l; }
look() {
    echo "$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status") $(count "/proc/$pid/fd")" \
        "$(count "/proc/$pid/task")"
}
figures() {
    local looks=()
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        looks+=("$(look)")
        sleep 1
    done
    for column in 1 2 3; do
        printf '%s\n' "${looks[@]}" | awk -v c=$column '{ print $c }' | sort -n | uniq -c |
            sort -k1,1nr -k2,2n | awk 'NR == 1 { print $2 }'
    done | paste -sd ' '
}
alive() { kill -0 "$pid" 2>/dev/null; }

SECONDS=0
sleep "$warmup"
alive || { echo "soak: the daemon died during the warm-up" >&2; exit 1; }
read -r start_rss start_fds start_threads < <(figures)
echo "start (after ${warmup} s): rss=${start_rss} kB fds=${start_fds} threads=${start_threads}"
while ((SECONDS < total - 10)) && alive; do
    sleep $((total - 10 - SECONDS < 300 ? total - 10 - SECONDS : 300))
    if alive && ((SECONDS < total - 10)); then
        read -r rss fds threads < <(figures)
        echo "$((SECONDS / 60)) min: rss=${rss} kB fds=${fds} threads=${threads}"
    fi
done
alive || { echo "soak: the daemon died" >&2; tail -20 "$log" >&2; exit 1; }
read -r end_rss end_fds end_threads < <(figures)
echo "end (after $((SECONDS / 60)) min): rss=${end_rss} kB fds=${end_fds} threads=${end_threads}"
echo "zaps followed: $(grep -c 'Decoder changed PMT' "$log"), menus opened:" \
    "$(grep -c 'menu on at' "$log"), screen changes: $(grep -c 'screen lines' "$log")"

failed=0
if ((end_rss > start_rss + rss_allowance)); then
    echo "soak: resident memory grew by $((end_rss - start_rss)) kB (allowance ${rss_allowance} kB)" >&2
    failed=1
fi
if ((end_fds > start_fds)); then
    echo "soak: open descriptors grew from ${start_fds} to ${end_fds}" >&2
    failed=1
fi
if ((end_threads > start_threads)); then
    echo "soak: threads grew from ${start_threads} to ${end_threads}" >&2
    failed=1
fi
exit $failed
