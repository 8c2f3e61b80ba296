#!/usr/bin/env bash
# The build for the receiver: what runs there cross-built for its 32-bit big-endian PowerPC into
# build-receiver/, the unit tests run under qemu-ppc, the end-to-end subtitle test run with that
# daemon inside this machine's emulator (from build/), and the package written.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
host=build
receiver=build-receiver

./scripts/install-deps.sh receiver
cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILP_SANITIZE= >/dev/null
cmake --build "$host" -j "$jobs" --target quilp_emu quilp_process_tests
cmake -S . -B "$receiver" --toolchain cmake/powerpc-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILP_HOST_BUILD_DIR="$PWD/$host" >/dev/null
cmake --build "$receiver" -j "$jobs"

cd "$receiver"
# The request numbers and the subtitles of the PowerPC daemon are shown in full; the end-to-end
# test runs alone, as its timing is checked against the emulator's clock.
shown='^(DeviceRequests\.|receiver_subtitles_end_to_end$)'
ctest --output-on-failure -j "$jobs" -E "$shown"
ctest --output-on-failure -V -R "$shown" | grep -v -e '^UpdateCTestConfiguration' -e '^Test project'

echo
file bin/quilp_text
echo "Package $(pwd)/$(basename quilp_text-*.tar.gz):"
tar -tvzf quilp_text-*.tar.gz
