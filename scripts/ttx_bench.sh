#!/usr/bin/env bash
# quilp_ttx beside an independent teletext decoder from Debian's packages (ffmpeg, whose teletext
# decoder is libzvbi), both on one core, on the French recording repeated to about 75 MB: time,
# throughput and peak memory, read from a file and from standard input. The reference decoder
# and GNU time are installed here when missing; the tests never need them.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
data=${QUILP_DATA_DIR:-$root/samples}
tool="$build/bin/quilp_ttx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
[ -x /usr/bin/time ] || need+=(time)
command -v bc >/dev/null || need+=(bc)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing for the comparison: ${need[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
            >/dev/null 2>&1 || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }
    else
        echo "Missing ${need[*]} (install them as root for the comparison)"
    fi
fi

for _ in $(seq 200); do cat "$data/fr-teletext-889.ts"; done >"$work/big.ts"
for _ in $(seq 20); do cat "$data/fr-teletext-889.ts"; done >"$work/small.ts"
size=$(stat -c %s "$work/big.ts")
echo "input: the French recording repeated, $size bytes ($((size / 188)) packets)"

# Runs a command five times on one core; prints its best wall time and its mean processor time
# (user and system) in seconds, and the peak resident memory of the best run in kilobytes. On a
# busy machine the processor time is the steadier figure.
measure() {
    local best="" rss=""
    for _ in 1 2 3 4 5; do
        local begin end wall
        begin=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/rss" taskset -c 0 "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        wall=$(echo "($end - $begin) / 1000000000" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc -l)" = 1 ]; then
            best=$wall
            rss=$(cat "$work/rss")
        fi
    done
    # The processor time of this subshell's children, the five runs: "XmY.YYYs XmY.YYYs", user
    # and system (read from a file: in a pipe, times would speak for the pipe's own subshell).
    times >"$work/times"
    local cpu
    cpu=$(tail -1 "$work/times" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/);
                                         print (u[1] * 60 + u[2] + s[1] * 60 + s[2]) / 5 }')
    echo "$best $cpu $rss"
}

report() {
    local name=$1 wall=$2 cpu=$3 rss=$4
    printf "%-26s %6.3f s wall %6.0f MB/s  %6.3f s cpu %6.0f MB/s %6.2f M packets/s  peak %6d KB\n" \
        "$name" "$wall" "$(echo "$size / 1000000 / $wall" | bc -l)" "$cpu" \
        "$(echo "$size / 1000000 / $cpu" | bc -l)" "$(echo "$size / 188 / 1000000 / $cpu" | bc -l)" \
        "$rss"
}

if [ -x /usr/bin/time ] && command -v bc >/dev/null; then
    result=$(measure "$tool" --language fra "$work/big.ts")
    report "quilp_ttx, file" $result
    result=$(measure sh -c "exec '$tool' --language fra <'$work/big.ts'")
    report "quilp_ttx, standard input" $result
    result=$(measure "$tool" --language fra "$work/small.ts")
    echo "quilp_ttx peak memory on a tenth of that input: ${result##* } KB"
    if command -v ffmpeg >/dev/null; then
        result=$(measure ffmpeg -nostdin -loglevel quiet -txt_format text -txt_page 889 \
            -i "$work/big.ts" -map 0:s:0 -c:s srt -f srt -y /dev/null)
        report "ffmpeg (libzvbi), file" $result
    fi
else
    echo "GNU time and bc are needed for the comparison"
fi
