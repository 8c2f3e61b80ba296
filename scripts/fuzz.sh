#!/usr/bin/env bash
# Fuzzes the parsers of outside input. Builds the libFuzzer harnesses of fuzz/ with clang,
# AddressSanitizer and UBSan in build-fuzz/, runs each one for FUZZ_SECONDS (default 180) and
# prints per harness: executions, executions per second, coverage (cov: edges, ft: features),
# corpus size (inputs/bytes) and findings.
#   scripts/fuzz.sh [HARNESS...]      FUZZ_SECONDS=N, FUZZ_JOBS=N harnesses at once (default 1),
#                                     JOBS=N build jobs
# The corpus that grows while fuzzing stays in build-fuzz/corpus/<harness>/ and is never
# committed. Inputs that crash, leak or hang a harness land in build-fuzz/findings/<harness>/;
# once the fault is fixed, copy the input into fuzz/regressions/<harness>/ so that `make test`
# replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-180}
parallel=${FUZZ_JOBS:-1}
build=build-fuzz

cmake -S . -B $build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILP_SANITIZE=fuzz >/dev/null
cmake --build $build --target quilp_fuzzers -j "${JOBS:-$(nproc)}"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    for program in $build/bin/fuzz_*; do
        harnesses+=("${program##*/fuzz_}")
    done
fi

findingsOf() {
    find "$build/findings/$1" -type f | wc -l
}

run() {
    local name=$1
    local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10
        -rss_limit_mb=2048 -artifact_prefix="$build/findings/$name/")
    local inputs=("$build/corpus/$name" "fuzz/corpus/$name")
    [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
    [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
    "$build/bin/fuzz_$name" "${options[@]}" "${inputs[@]}" >"$build/logs/$name.log" 2>&1 || true
}

declare -A before
for name in "${harnesses[@]}"; do
    if [ ! -x "$build/bin/fuzz_$name" ]; then
        echo "No harness named $name" >&2
        exit 1
    fi
    mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
    before[$name]=$(findingsOf "$name")
done

echo "Fuzzing ${#harnesses[@]} harnesses for $seconds s each, $parallel at a time"
for name in "${harnesses[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    echo "  $name ..."
    run "$name" &
done
wait

# The final statistics, or the last status line when the run ended on a finding.
field() {
    sed -n "s|.*$1 *\([0-9][0-9]*\).*|\1|p" | tail -1
}
printf '\n%-18s %12s %8s %6s %7s %12s %s\n' harness executions exec/s cov ft corpus "findings (new/all)"
status=0
for name in "${harnesses[@]}"; do
    log="$build/logs/$name.log"
    last=$(grep -a -E '^#[0-9]+.*cov:' "$log" | tail -1 || true)
    executions=$(grep -a 'stat::number_of_executed_units' "$log" | field ':' || true)
    rate=$(grep -a 'stat::average_exec_per_sec' "$log" | field ':' || true)
    [ -n "$executions" ] || executions=$(echo "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
    [ -n "$rate" ] || rate=$(echo "$last" | field 'exec/s:')
    cov=$(echo "$last" | field 'cov:')
    ft=$(echo "$last" | field 'ft:')
    corpus=$(echo "$last" | sed -n 's|.*corp: \([0-9]*/[0-9A-Za-z]*\).*|\1|p')
    all=$(findingsOf "$name")
    new=$((all - before[$name]))
    [ "$new" -eq 0 ] || status=1
    printf '%-18s %12s %8s %6s %7s %12s %s\n' "$name" "${executions:-?}" "${rate:-?}" \
        "${cov:-?}" "${ft:-?}" "$corpus" "$new/$all"
done
if [ "$status" -ne 0 ]; then
    echo
    echo "New findings (the log of each run is in $build/logs/):"
    for name in "${harnesses[@]}"; do
        count=$(($(findingsOf "$name") - before[$name]))
        if [ "$count" -gt 0 ]; then
            ls -t "$build/findings/$name" | head -n "$count" | sed "s|^|  $build/findings/$name/|"
        fi
    done
fi
exit $status
