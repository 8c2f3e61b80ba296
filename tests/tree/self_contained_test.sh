#!/bin/sh
# A clone of the repository is all a user has: no tracked file may reach for a folder beside or
# above the checkout (the recordings ship in samples/), and no link may point out of it.
#   self_contained_test.sh SOURCE_DIR
set -u
top=${1:?usage: self_contained_test.sh SOURCE_DIR}
cd "$top" || exit 1

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files -z; }
else
    list() { find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune \
        -o -path '*/node_modules' -prune -o \( -type f -o -type l \) -print0; }
fi

# The patterns are pieced together so that this file does not match them itself.
up='\.\.'
roots='\$\{?(repo|root|top|here|source|CMAKE_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR|PROJECT_SOURCE_DIR)\}?'
work='/wor''k'
escapes="$up/shared|$roots/$up(/|[\"' ]|$)|$work/shared|$work/main"
found=$(list | xargs -0 grep -HnIE "$escapes" 2>/dev/null)

links=$(list | xargs -0 sh -c '
    for f; do
        [ -L "$f" ] || continue
        target=$(readlink -f "$f") || { echo "$f: broken link"; continue; }
        case $target in "$PWD"/*) ;; *) echo "$f -> $target" ;; esac
    done' links)

if [ -n "$found$links" ]; then
    echo "Files that reach outside the checkout:"
    [ -n "$found" ] && echo "$found"
    [ -n "$links" ] && echo "$links"
    exit 1
fi
echo "no tracked file names a path outside the checkout"
