#!/bin/sh
# Every system call the receiver's daemon makes in the end-to-end subtitle run, traced by qemu,
# against the Linux version that brought it (the man pages' syscalls(2) table). The receivers'
# oldest kernels are 2.6.12: a newer call passes only as one that is retried in an older form
# when the kernel refuses it, as retried_calls.txt says and where; a call of the sockets API
# passes only so too, as on 32-bit PowerPC its own entry is newer than the socketcall(2) one the
# table dates. The run's kernel refuses some of the newer forms itself (quilp_older_kernel): the
# trace must then show the refusal and the older form after it. Prints the audit's table.
#   syscall_audit.sh PROCESS_TESTS TRACED_DAEMON_LAUNCHER LOG_DIR UNISTD_32_H SYSCALLS_2_GZ
#                    RETRIED_CALLS
set -eu
process_tests=$1
launcher=$2
logs=$3
numbers=$4
table=$5
retried=$6
oldest=2.6.12

rm -rf "$logs"
mkdir -p "$logs"
if ! sh "$(dirname "$0")/end_to_end.sh" "$process_tests" "$launcher" >"$logs/run.txt" 2>&1; then
    cat "$logs/run.txt"
    echo "the traced run failed"
    exit 1
fi
cat "$logs"/qemu.* >"$logs/trace.txt"

# The calls of the trace, by name; qemu names the calls it cannot print by number. The lines of
# threads run into each other, so each call is found by its "PID name(" wherever it stands.
grep -oE '(^|[^0-9A-Za-z_])[0-9]+ ([a-z_][a-z0-9_]*\(|Unknown syscall [0-9]+)' "$logs/trace.txt" |
    sed -E 's/^[^0-9]*[0-9]+ //; s/\($//' | sort -u |
    awk -v numbers="$numbers" '
        BEGIN {
            while ((getline line < numbers) > 0)
                if (split(line, f, /[ \t]+/) == 3 && f[1] == "#define" && f[2] ~ /^__NR_/)
                    name[f[3]] = substr(f[2], 6)
        }
        /^Unknown syscall / { n = $3; print (n in name) ? name[n] : "unknown-" n; next }
        { print }' | sort -u >"$logs/calls.txt"

# name version socketcall-note, from the table of syscalls(2). Where the table gives several
# versions (architectures that had the call earlier or later), the latest counts; where it gives
# none, the latest its note names ("renamed pread64 in 2.6").
zcat "$table" | awk -F'\t' '
    function later(a, b,    x, y, i, n) {
        n = split(a, x, "."); split(b, y, ".")
        for (i = 1; i <= n || i in y; i++)
            if (x[i] + 0 != y[i] + 0) return (x[i] + 0 > y[i] + 0) ? a : b
        return a
    }
    function emit(text, note,    latest, v) {
        latest = ""
        while (match(text, /[0-9]+(\.[0-9]+)+/)) {
            v = substr(text, RSTART, RLENGTH)
            latest = latest == "" ? v : later(latest, v)
            text = substr(text, RSTART + RLENGTH)
        }
        print name, (latest == "" ? "-" : latest), (note ~ /socketcall/) ? "socketcall" : "-"
    }
    pending && $0 == "T}" { emit(version != "" ? version : note, note); pending = 0; next }
    pending { note = note " " $0; next }
    /^\\fB[a-z_0-9]+\\fP\(2\)\t/ {
        name = $1; sub(/^\\fB/, "", name); sub(/\\fP\(2\)$/, "", name)
        version = $2
        note = $3
        if (note == "T{") { note = ""; pending = 1; next }
        emit(version != "" ? version : note, note)
    }' >"$logs/table.txt"

# Whether version $1 is at most the oldest kernel's.
not_newer() {
    printf '%s\n%s\n' "$1" "$oldest" | sort -V -C
}

status=0
echo "| system call | Linux | on Linux $oldest |"
echo "| --- | --- | --- |"
while read -r call; do
    set -- $(awk -v c="$call" '$1 == c { print $2, $3 }' "$logs/table.txt")
    version=${1:-} note=${2:-}
    retry=$(awk -v c="$call" '!/^#/ && $1 == c' "$retried")
    if [ -n "$retry" ]; then
        set -- $retry
        since=$2 older=$3 refused=$4
        shift 4
        where=$*
        if [ -n "$version" ] && [ "$note" != socketcall ] && [ "$version" != "$since" ]; then
            echo "$call: retried_calls.txt says Linux $since, the table $version"
            status=1
        fi
        if [ "$refused" = refused ]; then
            if ! grep -qE "[0-9]+ $call\([^=]*\) = -1 errno=(22|38) " "$logs/trace.txt" ||
                ! grep -qE "[0-9]+ $older\(.*\) = [0-9]" "$logs/trace.txt"; then
                echo "$call: this run's kernel refused it, but the trace shows no refusal and $older after it"
                status=1
            fi
            where="$where; refused and retried in this run"
        fi
        echo "| \`$call\` | $since | retried as \`$older\`: $where |"
    elif [ -z "$version" ]; then
        echo "$call: not in the table of syscalls(2), nor retried"
        status=1
    elif [ "$note" = socketcall ]; then
        echo "$call: a call of the sockets API, whose own entry is newer on 32-bit PowerPC, not retried"
        status=1
    elif not_newer "$version"; then
        echo "| \`$call\` | $version | there |"
    else
        echo "$call: Linux $version, newer than $oldest, and not retried"
        status=1
    fi
done <"$logs/calls.txt"
exit $status
