#!/usr/bin/env bash
# The build for the receiver: the daemon cross-built for its 32-bit big-endian PowerPC into
# build-receiver/, the unit tests run under qemu-ppc, the end-to-end subtitle test run with that
# daemon inside this machine's emulator (from build/) on each of the receivers' processor models,
# and the packages written.
#
# With the receivers' own toolchain (scripts/build-receiver-toolchain.sh) the daemon runs on
# every receiver: soft float, musl, static, Linux 2.6. Without it, Debian's cross compiler builds
# a daemon for cores with a floating-point unit and Linux 3.2 or later only, and the tests run
# on such a core.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
host=build
receiver=build-receiver
plugin=build-receiver-plugin

# The one switch: whether a run without the receivers' toolchain builds it first (about 15
# minutes on two cores, once) or makes do with Debian's cross compiler. It builds it: a whole
# `.ci/run` on a new machine stays well under an hour with that first build included.
# QUILP_BUILD_TOOLCHAIN=yes or no overrides it for one run.
build_toolchain_when_missing=${QUILP_BUILD_TOOLCHAIN:-yes}

./scripts/install-deps.sh receiver
if [ "$build_toolchain_when_missing" = yes ]; then
    ./scripts/build-receiver-toolchain.sh
fi
cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILP_SANITIZE= >/dev/null
cmake --build "$host" -j "$jobs" --target quilp_emu quilp_process_tests

# A build folder configured for the other toolchain starts afresh.
configure() {
    local dir=$1 toolchain=$PWD/cmake/$2
    shift 2
    if ! grep -qx "CMAKE_TOOLCHAIN_FILE:[A-Z]*=$toolchain" "$dir/CMakeCache.txt" 2>/dev/null; then
        rm -rf "$dir"
    fi
    cmake -S . -B "$dir" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILP_HOST_BUILD_DIR="$PWD/$host" "$@" >/dev/null
}

if ./scripts/build-receiver-toolchain.sh --check; then
    # The settings plug-in is loaded into the GUI host: it is built for the host's C library,
    # here Debian's cross compiler's.
    configure "$plugin" powerpc-linux-gnu.cmake
    cmake --build "$plugin" -j "$jobs" --target quilp_text_setup
    (cd "$plugin" && ctest --output-on-failure -R '^plugin_undefined_symbols$')
    configure "$receiver" powerpc-linux-muslsf.cmake -DQUILP_PLUGIN_BUILD_DIR="$PWD/$plugin"
else
    cat <<'NOTE'
The receivers' own toolchain is not built: this daemon is built with Debian's cross compiler
and runs on PowerPC cores with a floating-point unit and Linux 3.2 or later only. `make
receiver-toolchain` builds the toolchain (about 13 minutes on two cores, once); `make receiver`
uses it from then on.
NOTE
    configure "$receiver" powerpc-linux-gnu.cmake
fi
cmake --build "$receiver" -j "$jobs"

cd "$receiver"
# The request numbers, the subtitles of the PowerPC daemon and its system calls are shown in
# full; the runs of the daemon go one at a time, as their timing is checked against the
# emulator's clock.
shown='^(DeviceRequests\.|receiver_subtitles_end_to_end_|receiver_syscall_audit$)'
ctest --output-on-failure -j "$jobs" -E "$shown"
ctest --output-on-failure -V -R "$shown" | grep -v -e '^UpdateCTestConfiguration' -e '^Test project'

echo
file bin/quilp_text
echo "Daemon size: $(stat -c %s package-root/var/bin/quilp_text) bytes stripped," \
    "$(stat -c %s bin/quilp_text) bytes with its debugging information"
for package in quilp_text-*.tar.gz quilp-text_*.ipk; do
    echo "Package $(pwd)/$package"
done
tar -tvzf quilp_text-*.tar.gz
