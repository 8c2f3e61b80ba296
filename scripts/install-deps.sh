#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# With the argument "fuzz", also clang and its libFuzzer run-time for `make fuzz`.
set -eu
packages=(cmake g++ make flex pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          libsigc++-3.0-dev libfreetype-dev fonts-dejavu-core tesseract-ocr tesseract-ocr-fra
          chromium)
# The live page's browser test drives Chromium with playwright-core, from the npm registry at the
# version tests/browser/package-lock.json pins; Node.js and npm come from Debian when missing.
command -v npm >/dev/null || packages+=(nodejs npm)
# `install-deps.sh receiver` adds what the build for the receiver needs: the PowerPC cross
# compiler and kernel headers, qemu's user-mode emulation, GoogleTest's sources, `file` to show
# what was built, and the man pages' table of the Linux versions of the system calls.
if [ "${1:-}" = receiver ]; then
    packages+=(g++-powerpc-linux-gnu linux-libc-dev-powerpc-cross qemu-user googletest file
               manpages-dev)
fi
# `install-deps.sh toolchain` adds what building the receivers' own toolchain needs: Debian's
# GCC source and the libraries GCC is built with.
if [ "${1:-}" = toolchain ]; then
    packages+=(binutils-powerpc-linux-gnu g++-powerpc-linux-gnu linux-libc-dev-powerpc-cross
               gcc-12-source libgmp-dev libmpfr-dev libmpc-dev xz-utils patch)
fi
if [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run as root (or install them with: sudo apt-get install ${missing[*]})" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The npm packages, again whenever the lock file has changed since they were installed.
browser=$(cd "$(dirname "$0")/../tests/browser" && pwd)
if [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ] ||
    [ ! -e "$browser/node_modules/.package-lock.json" ]; then
    echo "Installing the browser test's npm packages"
    (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
fi
