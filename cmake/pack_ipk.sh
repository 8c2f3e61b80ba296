#!/bin/sh
# A package for the receivers' package manager (.ipk): an ar archive of debian-binary,
# control.tar.gz with the package's control file, and data.tar.gz with the given files of the
# package root, laid out from the receiver's root.
#   pack_ipk.sh ROOT IPK NAME VERSION ARCHITECTURE FILE...
set -eu
root=$1
ipk=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
name=$3
version=$4
architecture=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '2.0\n' >"$work/debian-binary"
cat >"$work/control" <<CONTROL
Package: $name
Version: $version
Architecture: $architecture
Maintainer: quilp_text developers
Description: teletext subtitles on the receiver's own picture
 The daemon quilp_text shows the teletext subtitles of the programme the receiver is
 tuned to; the settings plug-in quilp_text_setup sets it up from the receiver's menus.
CONTROL
owner="--owner=0 --group=0 --numeric-owner"
# shellcheck disable=SC2086 # the owner options are meant to split
tar -C "$work" $owner -czf "$work/control.tar.gz" ./control
files=$(printf './%s\n' "$@")
# shellcheck disable=SC2086 # one word per file: the packed paths hold no blanks
tar -C "$root" $owner -czf "$work/data.tar.gz" $files
rm -f "$ipk"
# The package manager reads the members in this order.
(cd "$work" && ar rc "$ipk.part" debian-binary control.tar.gz data.tar.gz)
mv "$ipk.part" "$ipk"
