#!/usr/bin/env bash
# The receiver's daemon's load on its processor: the PowerPC instructions it executes per second
# of subtitle playback, counted by qemu (bench/qemu_instructions.c) while it shows the French
# recording's subtitles in this machine's emulator, and the size of its static program. A
# soft-float daemon runs on a 405 core, another on a 603. Figures only: nothing passes or fails.
#   receiver_load.sh [HOST_BUILD [RECEIVER_BUILD]]
set -euo pipefail
host=$(cd "${1:-build}" && pwd)
receiver=$(cd "${2:-build-receiver}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
recording=${QUILP_DATA_DIR:-$repo/samples}/fr-teletext-889.ts
daemon=$receiver/bin/quilp_text
counter=$host/lib/libquilp_qemu_instructions.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if readelf -A "$daemon" | grep -qi 'soft float'; then cpu=405; else cpu=603; fi
qemu=(qemu-ppc -cpu "$cpu")
if readelf -l "$daemon" | grep -q INTERP; then
    qemu+=(-L /usr/powerpc-linux-gnu)
fi

# Plays the recording ROUNDS times with the counted daemon; leaves the count and the event log.
play() {
    local rounds=$1 root=$work/root-$1
    mkdir -p "$root/var/etc"
    printf 'language: fra\n' >"$root/var/etc/quilp_text.cfg"
    printf '#!/bin/sh\nexec %s -plugin %s,out=%s %s "$@"\n' "${qemu[*]}" "$counter" \
        "$work/count-$rounds" "$daemon" >"$work/daemon-$rounds"
    chmod +x "$work/daemon-$rounds"
    "$host/bin/quilp_emu" --root "$root" --channel "$recording" --plays "$rounds" \
        --exit-at-end 2 --log "$work/events-$rounds" -- "$work/daemon-$rounds" -v 2>/dev/null
}
# The emulator's seconds at the end of round N of a run.
round_end() {
    awk -v e="channel 1 round $2 played to its end" 'index($0, e) { print $1; exit }' "$work/events-$1"
}

play 1
play 3
one=$(cat "$work/count-1")
three=$(cat "$work/count-3")
seconds=$(awk -v a="$(round_end 3 1)" -v b="$(round_end 3 3)" 'BEGIN { printf "%.1f", b - a }')
per_second=$(awk -v i="$((three - one))" -v s="$seconds" 'BEGIN { printf "%.0f", i / s }')
echo "The receiver's daemon under qemu-ppc -cpu $cpu, showing the French recording's subtitles:"
echo "  one round with start-up and end: $one instructions"
echo "  two more rounds ($seconds s of playback): $((three - one)) instructions," \
    "$per_second per second"
echo "  on a 250 MHz core at one instruction per cycle: $(awk -v p="$per_second" \
    'BEGIN { printf "%.3f", 100 * p / 250e6 }') % of its time"
if [ -f "$receiver/package-root/var/bin/quilp_text" ]; then
    echo "  static program: $(stat -c %s "$receiver/package-root/var/bin/quilp_text") bytes stripped"
fi
