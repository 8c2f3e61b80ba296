#!/usr/bin/env bash
# The daemon at work in an emulated receiver: quilp_emu plays the French recording three times
# with quilp_text inside it, opens a host menu for a while, and writes a PNG snapshot of the
# screen whenever it changes (plus a few named ones) into demo-out/, with the event log beside
# them. After the nine subtitles of the second round the viewer opens the settings plug-in from
# the host's plug-in menu, changes the colours, reads the About window and closes the dialog; the
# third round's next subtitle shows the new colours.
# With LIVE=1 it serves the live page instead (see below).
set -euo pipefail
build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
# The recordings' folder: as given, else the samples shipped with the project.
data=${QUILP_DATA_DIR:-$repo/samples}
recording=$data/fr-teletext-889.ts
out=$repo/demo-out
root=$out/root # the receiver root, kept for a look afterwards

if [ ! -r "$recording" ]; then
    echo "demo: the recording $recording is missing (set QUILP_DATA_DIR to its folder)" >&2
    exit 1
fi
plugin=$build/lib/quilp_text_setup.so
if [ ! -r "$plugin" ]; then
    echo "demo: the settings plug-in $plugin is missing (build first)" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$root/var/etc" "$root/var/tuxbox/plugins"
printf 'language: fra\n' > "$root/var/etc/quilp_text.cfg"
cp "$repo/plugin/quilp_text_setup.cfg" "$root/var/tuxbox/plugins/"

# LIVE=1: the live page instead of snapshots. The recording plays round after round with the
# daemon and the settings plug-in installed, until Ctrl-C; a browser on this machine watches the
# screen and steers the receiver at the address printed (LIVE_PORT chooses the port).
if [ -n "${LIVE:-}" ]; then
    (
        for _ in $(seq 100); do
            # Until the emulator has made its log there is none to read (and set -e is not to
            # end this loop for that).
            address=$(sed -n 's/.* live page \(http:[^ ]*\).*/\1/p' "$out/events.log" 2>/dev/null ||
                true)
            if [ -n "$address" ]; then
                printf '\nThe live page: %s\nOpen it in a browser on this machine; Ctrl-C stops the emulator.\n' "$address"
                exit 0
            fi
            sleep 0.1
        done
    ) &
    announcer=$!
    # Ctrl-C is meant for the emulator, which ends cleanly on it; this script lives on to say
    # where the log is (a trap, not an ignored signal, so that the emulator still gets it), then
    # ends by the same signal so that make sees an interruption rather than a lost child.
    interrupted=
    trap 'interrupted=1' INT
    echo "Playing $recording round after round with quilp_text and its settings plug-in."
    echo "Receiver root: $root"
    status=0
    "$build/bin/quilp_emu" --root "$root" --channel "$recording" --live-port "${LIVE_PORT:-0}" \
        --install-daemon --install-plugin "$plugin" \
        --update-answer "Latest version is 0.42, you are up to date!" \
        --snapshot-dir "$out" --log "$out/events.log" -- quilp_text -v -d 3 || status=$?
    kill "$announcer" 2>/dev/null || true # an emulator that did not start has no address
    echo "Event log: $out/events.log"
    if [ -n "$interrupted" ]; then
        trap - INT
        kill -INT $$
    fi
    exit $status
fi
cat > "$out/script" <<'SCRIPT'
# Timed commands for quilp_emu (see quilp_emu --help).
wait 3
snapshot start
at 14
menu on
wait 1
snapshot menu
wait 3
menu off
# The settings plug-in, opened from the host's plug-in menu early in the third round.
at 76
key menu
snapshot plugin-menu
key ok
snapshot settings
# Colour: down the column to the offset, up to the colour box, open its list, from White/Gray
# down to Yellow/Trans, take it.
key down
key down
key down
key up
key ok
key down
key down
key down
key down
snapshot settings-colour-list
key ok
# Change stores the settings and has the daemon re-read them.
key blue
snapshot settings-changed
key yellow
snapshot about
key exit
key exit
# The next subtitle, drawn in the new colours, replaces what the dialog covered.
wait 7
snapshot new-colours
wait-end
wait 2
snapshot end
quit
SCRIPT

echo "Playing $recording with quilp_text and its settings plug-in in the emulator (about 2 minutes)."
echo "Receiver root: $root"
# The daemon learns the channel a few seconds after it starts, after the first subtitle is due:
# the second round shows all nine.
"$build/bin/quilp_emu" --root "$root" --channel "$recording" --plays 3 \
    --snapshot-dir "$out" --snapshot-on-change --script "$out/script" \
    --install-daemon --install-plugin "$plugin" \
    --update-answer "Latest version is 0.42, you are up to date!" \
    -- quilp_text -v -d 3 | tee "$out/events.log"

echo
echo "Snapshots in $out:"
ls "$out"/*.png
echo "Event log: $out/events.log"
