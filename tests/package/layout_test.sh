#!/bin/sh
# What goes onto a receiver is exactly the given files with their modes, laid out as there: as
# `cmake --install` lays out a build, or as a package holds it. The daemon of a package for the
# receiver is a program for its processor that needs no library of the receiver's image.
#   layout_test.sh install BUILD_DIR PATH:MODE...
#   layout_test.sh package TARBALL PATH:MODE...     (READELF names the receiver's readelf)
set -eu
kind=$1
source=$2
shift 2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

case $kind in
install) DESTDIR=$root cmake --install "$source" >/dev/null ;;
package) tar -C "$root" -xzf "$source" ;;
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

if [ "$kind" = package ]; then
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
