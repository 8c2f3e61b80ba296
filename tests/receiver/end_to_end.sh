#!/bin/sh
# The end-to-end subtitle test of this machine's build with the receiver's daemon in place of
# this machine's. It counts only when that daemon ran and spoke to the emulator as a client of
# the receiver's kind.
#   end_to_end.sh PROCESS_TESTS DAEMON_LAUNCHER
set -u
output=$(QUILP_TEST_DAEMON=$2 "$1" \
    --gtest_filter=StreamSubtitles.EachFrenchSubtitleAppearsAtItsTimeStampUntilTheNextPage 2>&1)
status=$?
printf '%s\n' "$output"
[ $status -eq 0 ] || exit $status
if ! printf '%s\n' "$output" | grep -q "command started: $2"; then
    echo "the emulator did not run the receiver's daemon"
    exit 1
fi
if ! printf '%s\n' "$output" | grep -q "32-bit big-endian client"; then
    echo "the daemon did not speak to the emulator as the receiver's processor does"
    exit 1
fi
