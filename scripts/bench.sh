#!/usr/bin/env bash
# Runs every benchmark program of the build and prints its figures.
set -euo pipefail
build=${1:-build}
for program in "$build"/bin/quilp_bench_*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program"
done
echo "== daemon in the emulator"
"$(dirname "$0")/daemon_bench.sh" "$build"
echo "== quilp_ttx beside a reference teletext decoder"
"$(dirname "$0")/ttx_bench.sh" "$build"
# The receiver's daemon, when `make receiver` has built it.
if [ -x build-receiver/bin/quilp_text ]; then
    echo "== the receiver's daemon on its processor"
    "$(dirname "$0")/receiver_load.sh" "$build" build-receiver
fi
