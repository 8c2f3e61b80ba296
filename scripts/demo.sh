#!/usr/bin/env bash
# The daemon at work in an emulated receiver: quilp_emu plays the French recording twice with
# quilp_text inside it, opens a host menu for a while, and writes a PNG snapshot of the screen
# whenever it changes (plus a few named ones) into demo-out/, with the event log beside them.
# With LIVE=1 it serves the live page instead (see below).
set -euo pipefail
build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
# The recordings' folder: as given, else as the build was configured with, else beside the repo.
configured=$(sed -n 's/^QUILP_DATA_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
data=${QUILP_DATA_DIR:-${configured:-$repo/../shared/data}}
recording=$data/fr-teletext-889.ts
out=$repo/demo-out
root=$out/root # the receiver root, kept for a look afterwards

if [ ! -r "$recording" ]; then
    echo "demo: the recording $recording is missing (set QUILP_DATA_DIR to its folder)" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$root/var/etc"
printf 'language: fra\n' > "$root/var/etc/quilp_text.cfg"

# LIVE=1: the live page instead of snapshots. The recording plays round after round with the
# daemon and the settings plug-in installed, until Ctrl-C; a browser on this machine watches the
# screen and steers the receiver at the address printed (LIVE_PORT chooses the port).
if [ -n "${LIVE:-}" ]; then
    plugin=()
    [ -e "$build/lib/quilp_text_setup.so" ] && plugin=(--install-plugin "$build/lib/quilp_text_setup.so")
    (
        for _ in $(seq 100); do
            address=$(sed -n 's/.* live page \(http:[^ ]*\).*/\1/p' "$out/events.log" 2>/dev/null)
            if [ -n "$address" ]; then
                printf '\nThe live page: %s\nOpen it in a browser on this machine; Ctrl-C stops the emulator.\n' "$address"
                exit 0
            fi
            sleep 0.1
        done
    ) &
    echo "Playing $recording round after round with quilp_text inside the emulator."
    echo "Receiver root: $root"
    "$build/bin/quilp_emu" --root "$root" --channel "$recording" --live-port "${LIVE_PORT:-0}" \
        --install-daemon "${plugin[@]}" --snapshot-dir "$out" --log "$out/events.log" \
        -- quilp_text -v -d 3 || true
    echo "Event log: $out/events.log"
    exit 0
fi
cat > "$out/script" <<'SCRIPT'
# Timed commands for quilp_emu (see quilp_emu --help).
wait 3
snapshot start
at 14
menu on
wait 1
snapshot menu
wait 3
menu off
wait-end
wait 2
snapshot end
quit
SCRIPT

echo "Playing $recording with quilp_text inside the emulator (about 80 s)."
echo "Receiver root: $root"
# The daemon learns the channel a few seconds after it starts, after the first subtitle is due:
# the second round shows all nine.
"$build/bin/quilp_emu" --root "$root" --channel "$recording" --plays 2 \
    --snapshot-dir "$out" --snapshot-on-change --script "$out/script" \
    -- quilp_text -v -d 3 | tee "$out/events.log"

echo
echo "Snapshots in $out:"
ls "$out"/*.png
echo "Event log: $out/events.log"
