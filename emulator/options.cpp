/*
 * Turns quilp_emu's command line into an Options value, and holds the help text that describes it.
 * parseOptions walks the arguments with getopt_long and checks each value as it comes, through
 * number(), parseWebMode() or parseSeconds(). It stops at the first bad value and leaves its
 * message in error. The arguments after the options become the command to run. Anything the line
 * does not give keeps the initial values of Options, except the root, which falls back to
 * QUILP_ROOT and then to a folder named in the current directory.
 */
#include "emulator/options.h"

#include "emulator/seconds_text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace emulator {

// One raw string literal with static storage, so the pointer stays valid and main can print it for
// --help and after a command-line error. The ranges and defaults it states are not read from the
// checks below, so a change to an option's check needs the matching change here.
const char* usageText() {
    return R"(usage: quilp_emu [options] [-- COMMAND [ARGUMENTS...]]

A receiver that plays recordings for the daemon: it serves the demultiplexer
"/dev/dvb/card0/demux0", the framebuffer "/dev/fb/0", the GUI host's web
interface, menus and plug-ins, and captures the serial console "/dev/tts/0",
all inside a receiver root folder. COMMAND (for example quilp_text -v -d 3) runs
inside the root with QUILP_ROOT set; a name without a slash is looked for next
to quilp_emu first. Every event is logged, one line each:
    <seconds since start> stc=<clock, 90 kHz> <event>

Options:
  --root DIR            the receiver root; created or reused (default:
                        $QUILP_ROOT, else ./quilp-root)
  --channel FILE[#PROGRAMME][@PID]
                        a recording to play: one channel for each programme
                        of its PAT, in the PAT's order; repeat for more.
                        #PROGRAMME offers only that programme (e.g. #4006),
                        @PID one programme under another PMT PID (e.g.
                        @0x1a0). The first channel plays from the start.
  --plays N             play each channel N times, then stop (0: loop for
                        ever; default 0). The clock starts over each round.
  --pts-lead MS         without a PCR, each PES packet arrives MS before its
                        time stamp (default 300)
  --decoder-delay MS    the clock of the picture shown runs MS behind the
                        stream (default 0)
  --clock-offset TICKS  add TICKS of 90 kHz (modulo 2^33, may be negative) to
                        every channel's clock and to the time stamps of its
                        PES headers, e.g. to cross the 33-bit wrap at a chosen
                        moment of the recording (default 0)
  --web-port PORT       port of the web interface on 127.0.0.1 (default 0: a
                        free one); written as webifport= in hexadecimal to
                        /var/tuxbox/config/enigma/config
  --web-auth USER:PASSWORD
                        ask for this Basic authorization; others get 401
  --web-mode MODE       normal, slow[:MS] (answer after MS, default 2000),
                        silent (never answer), down (refuse connections),
                        close (close the connection without answering) or
                        hang (accept no connection: a connect waits)
  --live-port PORT      serve the live page on 127.0.0.1:PORT (0: a free one;
                        its address is logged as "live page http://..."): the
                        screen as it changes, the event log, the channel and
                        the clock, and a remote control for the keys, the
                        channels, the menu, the plug-ins and the daemon's
                        status report. Only this machine can reach it.
  --update-answer TEXT  serve the settings plug-in's update server on a free
                        port of 127.0.0.1, answering "/quilp_text.php" with
                        TEXT; without it the update server is down. Its
                        address is QUILP_UPDATE_SERVER of the emulator and of
                        COMMAND, and each request is logged with its headers
  --update-mode MODE    the update server's MODE, as for --web-mode
  --script FILE         timed commands from FILE, "-" for standard input
  --snapshot-dir DIR    where PNG snapshots go (default ROOT/.emu/snapshots)
  --snapshot-on-change  write a snapshot whenever the screen has changed
  --watch-ms MS         how often the screen is compared (default 5)
  --log FILE            the event log (default: standard output)
  --exit-at-end SECONDS quit SECONDS after the playing channel has played its
                        last round (needs --plays)
  --install-daemon      link the quilp_text beside quilp_emu into the root as
                        /var/bin/quilp_text, where plug-ins look for it
  --install-plugin LIBRARY
                        link a plug-in's shared library into the root's plug-in
                        folder /var/tuxbox/plugins, with a descriptor unless it
                        has one; repeat for more
  --host-font FILE      the GUI host's TrueType font (default DejaVu Sans from
                        /usr/share/fonts/truetype/dejavu); "none", or a font
                        that does not load: the receiver's built-in lettering
  --help                this text

Script commands (one per line of at most 4096 bytes, "#" starts a comment
line; they run in turn, also when sent to the control socket ROOT/.emu/control,
which answers every line it gets, in turn, with "ok" or "error: <why>": a
command once it has run, an empty or comment line at its turn, a longer line
with an error, running none of it):
  wait SECONDS          hold the commands behind for SECONDS (0 to 1000000)
  at SECONDS            hold them until SECONDS after the emulator started
  wait-end              hold them until the channel has played its last round
  zap N|up|down         tune to channel N (1 is the first --channel), or the
                        next or the previous one; a zap to the channel playing
                        starts its recording over
  menu on [X Y W H [TITLE...]]
                        paint a host menu (default 120 90 480 440, which
                        covers the daemon's probe pixels)
  menu off              remove the last menu painted
  snapshot [NAME]       write NAME.png (default snapshot-NNNN) to the
                        snapshot folder
  snapshots on|off      a snapshot on every screen change, or not
  web normal|slow [MS]|silent|down|close|hang
                        how the web interface behaves from now on
  update normal|slow [MS]|silent|down|close|hang
                        how the update server behaves from now on
  delay MS              set the decoder delay
  fault read eoverflow|eio [N]
                        the next N reads (default 1) of PES filters fail with
                        that error; EOVERFLOW also loses what the filter held,
                        as a kernel's overflowing buffer does
  fault stall [SECONDS] PES filters deliver nothing for SECONDS (default: until
                        "fault off"); what plays meanwhile is lost to them
  fault cut [N]         the next N PES packets (default 1) a filter delivers
                        lose the second half of their bytes
  fault off             end every fault
  clock jump SECONDS    the clock and the time stamps of what plays from now
                        on jump by SECONDS (may be negative), as at a
                        discontinuity of the broadcast's clock
  clock wrap [SECONDS]  the same jump, to a clock that wraps its 33 bits
                        SECONDS from now (default 2)
  log TEXT              write TEXT to the event log, after any screen change
                        not logged yet
  plugin NAME           run the plug-in NAME as the host's plug-in menu does;
                        answered once its dialog waits for a key or it has
                        returned, or with why it could not be loaded
  key NAME              press a remote-control key: up, down, left, right, ok,
                        exit, menu, red, green, yellow, blue, 0-9. It goes to
                        the window running modally and is answered once the
                        host has handled it (an error after 20 s of a busy
                        host); "menu" with no plug-in running opens the
                        host's plug-in menu
  dump [NAME]           describe what the GUI host shows in NAME.txt (default
                        host-NNNN) in the snapshot folder
  status                ask the daemon for its status report (SIGCHLD to the
                        process in /tmp/quilp_text.pid); answered once it has
                        written /tmp/quilp_text.status (an error after 5 s),
                        whose lines are logged as "status: ..."
  quit                  stop the command, and the emulator

The GUI host: plug-ins live in ROOT/var/tuxbox/plugins, each a shared library
and a descriptor NAME.cfg of "key=value" lines: name= (its text in the plug-in
menu, default NAME), description= (shown on the menu's status bar) and
library= (its file in that folder, default NAME.so). The emulator loads the
library with dlopen (its host symbols are resolved from quilp_emu at once) and
calls plugin_exec on the host's thread while the stream plays on. Its shell
commands (system, popen) run inside the root with QUILP_ROOT set, their output
logged as "shell: ...", and are stopped when the emulator quits; translations
come from ROOT/share/locale, domain "enigma". A plug-in that fails to load is
logged with the reason; one that crashes ends the emulator with a message and
the status 128 + the signal number. Logged: "plugin NAME started", "plugin NAME
returned N", "host: window shown "TITLE" at X,Y WxH", "host: window hidden
"TITLE"", "key NAME".

A dump has one line per window, bottom one first, and one per control shown in
it, indented under its parent, in the order they were made:
    window "TITLE" at X,Y WxH client X,Y WxH [modal]
      TYPE "TEXT" at X,Y WxH [checked|unchecked] [shortcut COLOUR] [focus]
TYPE is label, statusbar (TEXT: the focused control's help text), button,
checkbox or combobox (TEXT: its current entry); a message box's first line
reads messagebox. Places are in the parent's client area, windows' on the
screen. An open combo box list follows its box:
        list rows SHOWN of ENTRIES top FIRST
          entry "TEXT" [current] [marked]

The live page (--live-port) comes from share/quilp_text/live beside the folder
of quilp_emu, in the build tree as in an installation. Its remote control runs
the commands key, zap, menu, plugin and status, in turn with the others, from
POST requests: /key?name=KEY, /zap?channel=N|up|down, /menu?state=on|off,
/plugin?name=NAME and /status (answered with the report). A request it does not
serve gets the reason and runs nothing: 400 for a control it does not have, a
bad parameter or a body, 403 for another host name or another site's page, 404
for a file the page does not have, 405 for a method other than GET and POST or a
control sent as GET; a control whose command fails gets 409 with its error.
What a client sent is logged printable and cut to 300 bytes. Logged: "live page
http://127.0.0.1:PORT/", "live: a page watches", "live: a page has gone",
"live: POST /key?name=ok -> key ok", "live: REQUEST -> 400 <why>".

Exit status: 0 after "quit", Ctrl-C, SIGTERM or --exit-at-end, whatever the
command's status then; 1 when the emulator could not start; 2 for a bad command
line; 3 when COMMAND could not run, or ended with a non-zero status or by a
signal before the emulator stopped it; 128 + N when a plug-in crashed with
signal N. Without --plays and --exit-at-end it plays until "quit" or a signal.

Files in the root besides the receiver's tree:
  .emu/framebuffer      the screen memory, 720 x 576 bytes, mapped shared
  .emu/control          the control socket
  .emu/snapshots/       snapshots, unless --snapshot-dir says otherwise
)";
}

namespace {

// Parses a whole integer with base 0 of strtol: decimal, hexadecimal after 0x, or octal after a
// leading 0. It accepts the number only when nothing follows the digits and it lies in low..high.
// For example "0x1a" gives 26, "12ms" fails at 'm', and " 5" passes because strtol skips leading
// blanks. An out-of-range number is clamped to LONG_MAX or LONG_MIN, which lies outside every
// range used here.
bool number(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    // *text is tested because an empty string leaves end at text, where *end is already '\0' and
    // would otherwise pass.
    return *text && *end == '\0' && value >= low && value <= high;
}

} // namespace

bool parseWebMode(const std::string& text, WebServer::Mode& mode, int& slowMs) {
    std::string name = text.substr(0, text.find(':'));
    if (name == "slow" && text.size() > 5) {
        long ms;
        if (!number(text.c_str() + 5, 0, 600000, ms))
            return false;
        // slowMs is written only here, so a plain "slow" keeps the value already in slowMs, which
        // is 2000 from the initial values of Options.
        slowMs = static_cast<int>(ms);
    } else if (name != text) {
        return false;
    }
    // The name is checked against the six modes; any other word returns false with mode unchanged.
    if (name == "normal")
        mode = WebServer::Normal;
    else if (name == "slow")
        mode = WebServer::Slow;
    else if (name == "silent")
        mode = WebServer::Silent;
    else if (name == "down")
        mode = WebServer::Down;
    else if (name == "close")
        mode = WebServer::Close;
    else if (name == "hang")
        mode = WebServer::Hang;
    else
        return false;
    return true;
}

// Reads argv from argv[1] onwards and returns at the first problem, so later arguments are never
// looked at.
int parseOptions(int argc, char** argv, Options& options, std::string& error) {
    // The long options' codes start at 1000, away from the characters getopt_long returns itself
    // ('h', ':' and '?'), so the switch can tell them apart.
    enum {
        Root = 1000,
        Channel,
        Plays,
        PtsLead,
        DecoderDelay,
        ClockOffset,
        WebPort,
        WebAuth,
        WebMode,
        LivePort,
        UpdateAnswer,
        UpdateMode,
        Script,
        SnapshotDir,
        SnapshotOnChange,
        WatchMs,
        Log,
        ExitAtEnd,
        InstallDaemon,
        InstallPlugin,
        HostFont,
        Help
    };
    // The all-null entry ends the table as getopt_long requires. getopt_long sets index to the
    // entry that matched, which the "needs a value" message below uses.
    static const option longOptions[] = {
        {"root", required_argument, nullptr, Root},
        {"channel", required_argument, nullptr, Channel},
        {"plays", required_argument, nullptr, Plays},
        {"pts-lead", required_argument, nullptr, PtsLead},
        {"decoder-delay", required_argument, nullptr, DecoderDelay},
        {"clock-offset", required_argument, nullptr, ClockOffset},
        {"web-port", required_argument, nullptr, WebPort},
        {"web-auth", required_argument, nullptr, WebAuth},
        {"web-mode", required_argument, nullptr, WebMode},
        {"live-port", required_argument, nullptr, LivePort},
        {"update-answer", required_argument, nullptr, UpdateAnswer},
        {"update-mode", required_argument, nullptr, UpdateMode},
        {"script", required_argument, nullptr, Script},
        {"snapshot-dir", required_argument, nullptr, SnapshotDir},
        {"snapshot-on-change", no_argument, nullptr, SnapshotOnChange},
        {"watch-ms", required_argument, nullptr, WatchMs},
        {"log", required_argument, nullptr, Log},
        {"exit-at-end", required_argument, nullptr, ExitAtEnd},
        {"install-daemon", no_argument, nullptr, InstallDaemon},
        {"install-plugin", required_argument, nullptr, InstallPlugin},
        {"host-font", required_argument, nullptr, HostFont},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0}};
    // Restarts getopt's global scan at argv[1], whatever an earlier call left behind.
    optind = 1;
    // Silences getopt's own messages, so every complaint reaches the caller only through error.
    opterr = 0;
    int code, index = 0;
    long value;
    // The leading ':' tells a missing value apart from an unknown option.
    while ((code = getopt_long(argc, argv, "+:h", longOptions, &index)) != -1) {
        // The '+' in the option string ends the scan at the first argument that is not an option.
        // This keeps COMMAND's own flags, such as -v, for options.command. optarg is null for the
        // options that take no value.
        const char* arg = optarg;
        // "--root --channel x" would take "--channel" for the root: an option written where a
        // value belongs means the value is missing.
        if (code == ':')
            return error = std::string(argv[optind - 1]) + " needs a value", -1;
        // A consequence of this check is that no value can begin with "--", even a file name.
        if (arg && std::strncmp(arg, "--", 2) == 0)
            return error = std::string("--") + longOptions[index].name + " needs a value", -1;
        switch (code) {
        // An empty folder, as in --root "", is refused here rather than left to the QUILP_ROOT
        // fallback.
        case Root:
            if (!*arg)
                return error = "--root needs a folder", -1;
            options.root = arg;
            break;
        // Not checked here. Repeats accumulate in command-line order, which is the channels'
        // order.
        case Channel:
            options.channels.push_back(arg);
            break;
        // 0..1000000 rounds, where 0 means playing for ever.
        case Plays:
            if (!number(arg, 0, 1000000, value))
                return error = "--plays needs a count", -1;
            options.plays = static_cast<unsigned>(value);
            break;
        case PtsLead:
            if (!number(arg, 0, 10000, value))
                return error = "--pts-lead needs 0..10000 ms", -1;
            options.ptsLeadMs = static_cast<int>(value);
            break;
        case DecoderDelay:
            if (!number(arg, -10000, 10000, value))
                return error = "--decoder-delay needs -10000..10000 ms", -1;
            options.decoderDelayMs = static_cast<int>(value);
            break;
        // strtoll with base 0, like number(), but 64-bit so that ±2^33 fits. Both ends are
        // inclusive: "-0x200000000" gives -2^33 and is accepted. An overflowing text is clamped to
        // LLONG_MAX and fails the limit. The value is stored before it is checked, but the failure
        // returns -1 anyway.
        case ClockOffset: {
            char* end = nullptr;
            options.clockOffset = std::strtoll(arg, &end, 0);
            if (!*arg || *end != '\0' || std::llabs(options.clockOffset) > (1LL << 33))
                return error = "--clock-offset needs -2^33..2^33 ticks", -1;
            break;
        }
        // 0..65535, where 0 asks for a free port.
        case WebPort:
            if (!number(arg, 0, 65535, value))
                return error = "--web-port needs a port number", -1;
            options.webPort = static_cast<int>(value);
            break;
        // Only a ':' is required, so "user:" and ":" both pass with an empty part.
        case WebAuth:
            if (std::string(arg).find(':') == std::string::npos)
                return error = "--web-auth needs USER:PASSWORD", -1;
            options.webAuth = arg;
            break;
        // The mode and its slow delay go straight into options.
        case WebMode:
            if (!parseWebMode(arg, options.webMode, options.webSlowMs))
                return error = "--web-mode needs normal, slow[:MS], silent, down, close or hang", -1;
            break;
        // Giving the option at all turns the page on, since livePort starts at -1 (no page). 0
        // asks for a free port.
        case LivePort:
            if (!number(arg, 0, 65535, value))
                return error = "--live-port needs a port number", -1;
            options.livePort = static_cast<int>(value);
            break;
        // Any text turns the update server on, even an empty one.
        case UpdateAnswer:
            options.updateServing = true;
            options.updateAnswer = arg;
            break;
        case UpdateMode:
            if (!parseWebMode(arg, options.updateMode, options.updateSlowMs))
                return error = "--update-mode needs normal, slow[:MS], silent, down, close or hang", -1;
            break;
        // "-" means standard input, which main checks is open before the emulator starts.
        case Script:
            options.script = arg;
            break;
        case SnapshotDir:
            options.snapshotDir = arg;
            break;
        case SnapshotOnChange:
            options.snapshotOnChange = true;
            break;
        // 1..1000 ms between screen comparisons; 0 is refused.
        case WatchMs:
            if (!number(arg, 1, 1000, value))
                return error = "--watch-ms needs 1..1000", -1;
            options.watchMs = static_cast<int>(value);
            break;
        case Log:
            options.logPath = arg;
            break;
        // The limits 0..86400 are passed to parseSeconds, which also writes the result.
        case ExitAtEnd:
            if (!parseSeconds(arg, 0, 86400, options.exitAtEnd))
                return error = "--exit-at-end needs a number of seconds from 0 to 86400", -1;
            break;
        case InstallDaemon:
            options.installDaemon = true;
            break;
        // Repeats accumulate; each library is kept as given.
        case InstallPlugin:
            options.plugins.push_back(arg);
            break;
        // "none" becomes the empty path, which Options takes as the receiver's built-in lettering.
        case HostFont:
            options.hostFont = std::string(arg) == "none" ? "" : arg;
            break;
        // Returns 1 as soon as help is seen. Options after it are not checked, and neither is the
        // requirement for a channel, so "--help" works alone.
        case Help:
        case 'h':
            return 1;
        // Unknown options land here as '?'. argv[optind - 1] is the argument getopt_long has just
        // consumed.
        default:
            return error = std::string("unknown option ") + argv[optind - 1], -1;
        }
    }
    // With the '+' scan, these are the first non-option argument and all after it. A "--"
    // separator has already been consumed by getopt_long.
    for (int i = optind; i < argc; ++i)
        options.command.push_back(argv[i]);
    // Checked after the loop, so --channel may appear anywhere among the options.
    if (options.channels.empty())
        return error = "no --channel to play", -1;
    // An empty QUILP_ROOT counts as unset. The fallback is a relative path, so it is resolved
    // against the current directory.
    if (options.root.empty()) {
        const char* root = std::getenv("QUILP_ROOT");
        options.root = root && *root ? root : "quilp-root";
    }
    return 0;
}

} // namespace emulator
