#!/usr/bin/env bash
# What the daemon costs while it shows the French recording's subtitles in the emulator: its CPU
# time and peak resident memory over one round played at normal speed, and its heap after the
# first and after the last of ROUNDS rounds (default 10), so that a leak shows as growth. Then its
# CPU time on a channel whose subtitle page comes in ordinary teletext units amid a whole teletext
# service (SERVICE_SECONDS long, default 60), all of which the daemon has to read.
# Figures only: nothing here passes or fails.
set -euo pipefail
build=${1:-build}
rounds=${ROUNDS:-10}
repo=$(cd "$(dirname "$0")/.." && pwd)
data=${QUILP_DATA_DIR:-$repo/samples}
recording=$data/fr-teletext-889.ts
root=$(cd "$build" && pwd)/bench-root
log=$root/events.log

rm -rf "$root"
mkdir -p "$root/var/etc"
printf 'language: fra\n' > "$root/var/etc/quilp_text.cfg"
"$build/bin/quilp_emu" --root "$root" --channel "$recording" --plays "$rounds" --exit-at-end 3 \
    --log "$log" -- quilp_text -v 2>/dev/null &
emulator=$!
trap 'kill $emulator 2>/dev/null || true' EXIT

until [ -s "$root/tmp/quilp_text.pid" ]; do sleep 0.2; done
pid=$(sed -n 's/^Pid: \([0-9]*\).*/\1/p' "$root/tmp/quilp_text.pid")
ticks=$(getconf CLK_TCK)

cpu_seconds() { awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$pid/stat"; }
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
# The main heap and the anonymous memory of every thread's arena, in kB.
heap_kb() { awk '/\[heap\]/ { h = 1; next } h && /^Rss:/ { print $2; exit }' "/proc/$pid/smaps"; }
wait_for_event() { until grep -q "$1" "$log" 2>/dev/null; do sleep 0.2; done; }

started=$(date +%s.%N)
wait_for_event "channel 1 round 1 played to its end"
ended=$(date +%s.%N)
cpu=$(cpu_seconds)
wall=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
echo "One round at normal speed (${wall} s, start-up included):"
echo "  CPU time:      ${cpu} s = $(awk -v c="$cpu" -v w="$wall" 'BEGIN { printf "%.3f", 100 * c / w }') % of one core (target: under 1 %)"
echo "  peak resident: $(status_kb VmHWM) kB (target: under 2048 kB); now $(status_kb RssAnon) kB anonymous, $(status_kb RssFile) kB of mapped program code"
heap1=$(heap_kb); anon1=$(status_kb RssAnon)
echo "After round 1:  heap ${heap1} kB, anonymous memory ${anon1} kB"

wait_for_event "channel 1 round $rounds played to its end"
heap2=$(heap_kb); anon2=$(status_kb RssAnon)
echo "After round $rounds: heap ${heap2} kB, anonymous memory ${anon2} kB (growth: heap $((heap2 - heap1)) kB, anonymous $((anon2 - anon1)) kB; target: none)"
echo "  CPU time over all rounds: $(cpu_seconds) s, peak resident: $(status_kb VmHWM) kB"
wait $emulator || true
trap - EXIT

seconds=${SERVICE_SECONDS:-60}
service=$root/service.ts
"$build/bin/quilp_teletext_service_stream" "$service" "$seconds"
rm -rf "$root/tmp" "$log"
printf 'language: ita\n' > "$root/var/etc/quilp_text.cfg"
"$build/bin/quilp_emu" --root "$root" --channel "$service" --plays 1 --exit-at-end 3 \
    --log "$log" -- quilp_text -v 2>/dev/null &
emulator=$!
trap 'kill $emulator 2>/dev/null || true' EXIT
until [ -s "$root/tmp/quilp_text.pid" ]; do sleep 0.2; done
pid=$(sed -n 's/^Pid: \([0-9]*\).*/\1/p' "$root/tmp/quilp_text.pid")
started=$(date +%s.%N)
wait_for_event "channel 1 round 1 played to its end"
ended=$(date +%s.%N)
cpu=$(cpu_seconds)
wall=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
kill -CHLD "$pid"
until [ -s "$root/tmp/quilp_text.status" ]; do sleep 0.2; done
decoding=$(grep -m1 "^Decoding" "$root/tmp/quilp_text.status" || echo "Decoder idle")
echo "A whole teletext service in ordinary units (100 pages of 24 packets, 800 units a second)"
echo "with the subtitle page among them (${wall} s, start-up included; status: ${decoding}):"
echo "  CPU time:      ${cpu} s = $(awk -v c="$cpu" -v w="$wall" 'BEGIN { printf "%.3f", 100 * c / w }') % of one core"
echo "  peak resident: $(status_kb VmHWM) kB"
wait $emulator || true
trap - EXIT
