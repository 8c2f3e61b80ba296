#!/usr/bin/env bash
# Starts the daemon in a fresh receiver root for a few seconds, shows its trace, stops it.
set -euo pipefail
build=${1:-build}
root=$(mktemp -d "$PWD/$build/demo-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{tmp,var/bin,var/etc,dev/tts}
echo "Receiver root: $root"
QUILP_ROOT="$root" "$build/bin/quilp_text" -d 3
sleep 4
QUILP_ROOT="$root" "$build/bin/quilp_text" -k
echo "--- serial console ---"
tr -d '\r' < "$root/dev/tts/0"
