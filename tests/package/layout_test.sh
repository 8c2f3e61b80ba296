#!/bin/sh
# What goes onto a receiver is exactly the given files with their modes, laid out as there: as
# `cmake --install` lays out a build, or as a package holds it. The daemon of a package for the
# receiver is a program for its processor that needs no library of the receiver's image. An .ipk
# is an ar archive of debian-binary, control.tar.gz and data.tar.gz, in that order, whose control
# file names the package, version and architecture its file name NAME_VERSION_ARCH.ipk gives.
#   layout_test.sh install BUILD_DIR PATH:MODE...
#   layout_test.sh package TARBALL PATH:MODE...     (READELF names the receiver's readelf)
#   layout_test.sh ipk IPK PATH:MODE...             (likewise)
set -eu
kind=$1
source=$2
shift 2
root=$(mktemp -d)
members=$(mktemp -d)
trap 'rm -rf "$root" "$members"' EXIT

# Unpacks the .ipk's files into $root after checking its members and control file.
check_ipk() {
    found=$(ar t "$source" | tr '\n' ' ')
    if [ "$found" != "debian-binary control.tar.gz data.tar.gz " ]; then
        echo "members of the .ipk: $found"
        exit 1
    fi
    (cd "$members" && ar x "$source")
    if [ "$(cat "$members/debian-binary")" != 2.0 ]; then
        echo "debian-binary says: $(cat "$members/debian-binary")"
        exit 1
    fi
    control=$(tar -xzOf "$members/control.tar.gz" ./control)
    name=$(basename "$source" .ipk)
    for field in "Package: ${name%%_*}\$" "Version: $(echo "$name" | cut -d_ -f2)\$" \
        "Architecture: ${name##*_}\$" "Maintainer: ." "Description: ."; do
        if ! printf '%s\n' "$control" | grep -q "^$field"; then
            printf 'the control file lacks "%s":\n%s\n' "$field" "$control"
            exit 1
        fi
    done
    tar -C "$root" -xzf "$members/data.tar.gz"
}

case $kind in
install) DESTDIR=$root cmake --install "$source" >/dev/null ;;
package) tar -C "$root" -xzf "$source" ;;
ipk) check_ipk ;;
*)
    echo "unknown kind: $kind" >&2
    exit 2
    ;;
esac

status=0
expected=$(printf '%s\n' "$@" | sort)
found=$(cd "$root" && find . ! -type d -printf '%P:%m\n' | sort)
if [ "$found" != "$expected" ]; then
    printf 'expected:\n%s\nfound:\n%s\n' "$expected" "$found"
    status=1
fi
empty=$(cd "$root" && find . -mindepth 1 -type d -empty -printf '%P\n')
if [ -n "$empty" ]; then
    printf 'empty folders:\n%s\n' "$empty"
    status=1
fi

if [ "$kind" != install ]; then
    daemon=$root/var/bin/quilp_text
    header=$("$READELF" -h "$daemon")
    for fact in 'Class: *ELF32' 'Data: .*big endian' 'Machine: *PowerPC' 'Type: *EXEC'; do
        if ! printf '%s\n' "$header" | grep -q "$fact"; then
            echo "the daemon is not a 32-bit big-endian PowerPC program ($fact):"
            printf '%s\n' "$header"
            status=1
        fi
    done
    # A program that names a dynamic loader depends on the image's libraries.
    if "$READELF" -l "$daemon" | grep -q INTERP; then
        echo "the daemon is not statically linked:"
        "$READELF" -l "$daemon" | grep -A1 INTERP
        status=1
    fi
fi
exit $status
