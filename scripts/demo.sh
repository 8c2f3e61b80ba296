#!/usr/bin/env bash
# The daemon at work in an emulated receiver: quilp_emu plays the French recording twice with
# quilp_text inside it, opens a host menu for a while, and writes a PNG snapshot of the screen
# whenever it changes (plus a few named ones) into demo-out/, with the event log beside them.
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
