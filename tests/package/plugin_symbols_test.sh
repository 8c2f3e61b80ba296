#!/bin/sh
# On the receiver the GUI host loads the settings plug-in into itself and provides everything the
# plug-in leaves open: the widget operations of its headers listed in HOST_SYMBOLS, libsigc++,
# and the C and C++ run-time (symbols of the glibc, libstdc++ and libgcc versions). Any other
# undefined symbol would make the load fail there, so the plug-in's host imports must be that
# list exactly. The plug-in exports its entry plugin_exec, under its plain name, and nothing else
# that could stand in for a host's symbol. With RUNTIME_VERSIONS (a build for the receiver), the
# run-time's symbol versions it needs are at most those the file lists, which the README gives as
# what an image must have.
#   plugin_symbols_test.sh NM PLUGIN HOST_SYMBOLS [RUNTIME_VERSIONS]
set -eu
nm=$1
plugin=$2
allowed=$3
symbols=$("$nm" --dynamic --undefined-only --demangle "$plugin" | sed 's/^ *[a-zA-Z] //')
[ -n "$symbols" ] || { echo "no undefined symbols read from $plugin"; exit 1; }
sigc='^(typeinfo for |typeinfo name for |vtable for |VTT for |non-virtual thunk to )?(sigc|SigC)::'
runtime='@(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+$'
weak='^(__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable)$'
imported=$(printf '%s\n' "$symbols" | grep -Ev -e "$sigc" -e "$runtime" -e "$weak" | sort -u || true)
expected=$(grep -v '^#' "$allowed" | grep -v '^$' | sort -u)
if [ "$imported" != "$expected" ]; then
    echo "the plug-in's host imports differ from $allowed (< imported, > listed):"
    printf '%s\n' "$imported" >"${TMPDIR:-/tmp}/imported.$$"
    printf '%s\n' "$expected" | diff "${TMPDIR:-/tmp}/imported.$$" - || true
    rm -f "${TMPDIR:-/tmp}/imported.$$"
    exit 1
fi
exported=$("$nm" --dynamic --defined-only "$plugin" | awk '{ print $3 }')
if [ "$exported" != plugin_exec ]; then
    echo "the plug-in exports other symbols than plugin_exec:"
    printf '%s\n' "$exported"
    exit 1
fi
if [ $# -ge 4 ]; then
    # Each needed version against the listed one of its kind (GLIBC 2.34, ...): the later of the
    # two must be the listed one.
    newer=$(printf '%s\n' "$symbols" | grep -oE "$runtime" | tr -d @ | sort -u | tr _ ' ' |
        while read -r kind version; do
            listed=$(awk -v k="$kind" '$1 == k { print $2 }' "$4")
            if [ -z "$listed" ] ||
                [ "$(printf '%s\n%s\n' "$version" "$listed" | sort -V | tail -1)" != "$listed" ]; then
                echo "${kind}_$version (listed: ${listed:-none})"
            fi
        done)
    if [ -n "$newer" ]; then
        echo "the plug-in needs run-time versions later than $4 lists:"
        printf '%s\n' "$newer"
        exit 1
    fi
fi
