#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -eu
packages=(cmake g++ make flex pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          libsigc++-3.0-dev libfreetype-dev fonts-dejavu-core tesseract-ocr tesseract-ocr-fra)
# `install-deps.sh receiver` adds what the build for the receiver needs: the PowerPC cross
# compiler and kernel headers, qemu's user-mode emulation, GoogleTest's sources, and `file` to
# show what was built.
if [ "${1:-}" = receiver ]; then
    packages+=(g++-powerpc-linux-gnu linux-libc-dev-powerpc-cross qemu-user googletest file)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root (or install them with: sudo apt-get install ${missing[*]})" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
