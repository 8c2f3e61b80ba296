#!/bin/sh
# On the receiver the GUI host loads the settings plug-in into itself and provides everything the
# plug-in leaves open: its widget classes (eWindow, eString, ...: capital after a lower-case e),
# libsigc++, and the C and C++ run-time (symbols of the glibc, libstdc++ and libgcc versions).
# Any other undefined symbol would make the load fail there. The plug-in exports its entry
# plugin_exec, under its plain name, and nothing else that could stand in for a host's symbol.
#   plugin_symbols_test.sh NM PLUGIN
set -eu
nm=$1
plugin=$2
symbols=$("$nm" --dynamic --undefined-only --demangle "$plugin" | sed 's/^ *[a-zA-Z] //')
[ -n "$symbols" ] || { echo "no undefined symbols read from $plugin"; exit 1; }
special='(typeinfo for |typeinfo name for |vtable for |VTT for |construction vtable for |non-virtual thunk to )?'
host="^${special}(e[A-Z][A-Za-z0-9_]*[<:(]|e[A-Z][A-Za-z0-9_]*\$)"
sigc="^${special}(sigc|SigC)::"
runtime='@(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+$'
weak='^(__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable)$'
foreign=$(printf '%s\n' "$symbols" | grep -Ev -e "$host" -e "$sigc" -e "$runtime" -e "$weak" || true)
if [ -n "$foreign" ]; then
    echo "undefined symbols the GUI host does not provide:"
    printf '%s\n' "$foreign"
    exit 1
fi
exported=$("$nm" --dynamic --defined-only "$plugin" | awk '{ print $3 }')
if [ "$exported" != plugin_exec ]; then
    echo "the plug-in exports other symbols than plugin_exec:"
    printf '%s\n' "$exported"
    exit 1
fi
