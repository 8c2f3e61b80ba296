/*
 * Wires the player, demultiplexer, framebuffer, console, servers and command channel onto one
 * event loop. setUp must run first. It prepares the root, loads the channels, connects the
 * player's listener to the demultiplexer, opens every device path under the root, starts the
 * servers and tunes to the first channel, and stops at the first failure with an error message.
 * run then calls turn before each wait of the loop, until a quit command, a signal or the end of
 * play sets quitting. Commands arrive as words through execute, which gives the GUI the first try
 * and then its own table.
 */
#include "emulator/emulator.h"

#include "emulator/child_reaper.h"
#include "emulator/event_log.h"
#include "emulator/plugin_directory.h"
#include "emulator/printable.h"
#include "emulator/receiver_tree.h"
#include "emulator/seconds_text.h"
#include "picture/screen_picture.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace emulator {

namespace {

constexpr const char* demuxPath = "/dev/dvb/card0/demux0";
constexpr const char* framebufferPath = "/dev/fb/0";
constexpr const char* consolePath = "/dev/tts/0";

bool parseInt(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

} // namespace

Emulator::Emulator(Options chosen)
    : options(std::move(chosen)), demux(loop, [this] { return player.stc(Clock::now()); }),
      framebuffer(loop, screen), web(loop, [this] { return player.currentChannel().pmtPid; }),
      commands(
          loop, [this](const std::vector<std::string>& words) { return execute(words); },
          [this] { return player.finished(); }, started) {}

Emulator::~Emulator() {
    if (signals >= 0)
        close(signals);
    if (lock >= 0)
        close(lock);
}

bool Emulator::setUp(std::string& error) {
    becomeSubreaper();
    if (!options.logPath.empty()) {
        FILE* log = std::fopen(options.logPath.c_str(), "a");
        if (!log) {
            error = options.logPath + ": cannot write the log";
            return false;
        }
        eventLog.open(log);
    }
    // The folders are made first because realpath fails on a missing path. If it still fails, the
    // root stays as given.
    makeFolders(options.root);
    char resolved[PATH_MAX];
    if (realpath(options.root.c_str(), resolved))
        options.root = resolved;
    // The descriptor prepareRoot returns is kept open until destruction; a negative one means
    // failure, with error set.
    lock = prepareRoot(options.root, error);
    if (lock < 0)
        return false;
    // Its commands run from the first turn of the loop on; one that cannot be read stops the
    // emulator before anything plays.
    if (!options.script.empty() && !commands.readScript(options.script, error))
        return false;
    if (options.snapshotDir.empty())
        options.snapshotDir = options.root + "/.emu/snapshots";
    makeFolders(options.snapshotDir);
    snapshotOnChange = options.snapshotOnChange;

    for (const std::string& channelArgument : options.channels)
        if (!loadChannels(channelArgument, static_cast<uint64_t>(options.ptsLeadMs) * 90, channels,
                          error))
            return false;
    Player::Listener listener;
    listener.played = [this](const ts::Packet& packet) { demux.played(packet); };
    listener.restarted = [this] { demux.restarted(); };
    // The demultiplexer then drops what it was reassembling on that PID, so a reader does not get
    // a packet with a hole in it.
    listener.lostPackets = [this](uint16_t pid) {
        eventLog.event("continuity error on PID 0x%x", pid);
        demux.lostPackets(pid);
    };
    player.setUp(channels, options.plays, listener);
    player.setDecoderDelay(options.decoderDelayMs);
    if (options.clockOffset != 0)
        player.shiftTimeBase(options.clockOffset);
    // Log lines carry the emulated STC, so they can be set against the timestamps the daemon sees.
    eventLog.setClock([this] { return player.stc(Clock::now()); });

    // Short-circuit: the first part that fails stops setUp, and the parts after it are never
    // started.
    if (!screen.create(options.root + "/.emu/framebuffer", error) ||
        !demux.listen(options.root + demuxPath, error) ||
        !framebuffer.listen(options.root + framebufferPath, error) ||
        !console.create(options.root + consolePath, error) || !web.start(options.webPort, error) ||
        !writeWebPort(options.root, web.port(), error) ||
        !commands.listenControl(options.root + "/.emu/control", error))
        return false;
    if (!updateServer.start(options.updateServing, options.updateAnswer, error))
        return false;
    daemonStatus.setRoot(options.root);
    if (options.livePort >= 0 && !startLivePage(error))
        return false;
    if (options.updateServing && options.updateMode != WebServer::Normal)
        updateServer.setMode(options.updateMode, options.updateSlowMs);
    // The update server's address is in the environment before the host's thread starts.
    if (options.installDaemon && !installDaemon(options.root, error))
        return false;
    for (const std::string& plugin : options.plugins)
        if (!installPlugin(options.root, plugin, error))
            return false;
    // Blocked before the host's thread starts, which inherits the mask: a Ctrl-C that went to a
    // thread leaving them open would end the emulator at once, without stopping its command.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &quitSignals, nullptr);
    if (!gui.setUp(
            options.root, options.hostFont, options.snapshotDir, loop, screen,
            [this] { lookAtScreen(); }, error))
        return false;
    web.requireAuthorization(options.webAuth);
    if (options.webMode != WebServer::Normal)
        web.setMode(options.webMode, options.webSlowMs);

    // SIGPIPE is ignored so that a write to any closed socket or pipe returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    // The quit signals are blocked, and signalfd turns them into readable records. The handler
    // drains all pending records, logs each one and then sets quitting.
    signals = signalfd(-1, &quitSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    loop.watch(signals, POLLIN, [this](short) {
        signalfd_siginfo info;
        while (read(signals, &info, sizeof info) == sizeof info)
            eventLog.event("signal %u: quitting", info.ssi_signo);
        quitting = true;
    });

    // Play starts on the first channel only after every device is listening.
    player.zap(0, Clock::now());
    eventLog.event("ready root %s web-port %d", options.root.c_str(), web.port());
    if (!options.command.empty() && !command.start(options.command, options.root, loop, error))
        return false;
    return true;
}

bool Emulator::startLivePage(std::string& error) {
    LiveServer::Receiver receiver;
    receiver.root = options.root;
    receiver.state = [this] {
        return LiveServer::State{player.currentIndex() + 1, player.channelCount(),
                                 player.currentChannel().pmtPid, player.stc(Clock::now())};
    };
    receiver.statusReport = [this] { return daemonStatus.report(); };
    return live.start(options.livePort, liveFilesFolder(), receiver, error);
}

void Emulator::watchScreen(TimePoint now) {
    // Looks at the screen are limited to one per watchMs. The wake is always scheduled, so an idle
    // loop still looks on time.
    if (now < nextLook) {
        loop.wakeBy(nextLook);
        return;
    }
    nextLook = now + std::chrono::milliseconds(options.watchMs);
    loop.wakeBy(nextLook);
    lookAtScreen();
}

void Emulator::lookAtScreen() {
    bool changed = screen.look();
    // A snapshot on change waits until the screen holds still for one look, so that it shows
    // whole rows rather than a row half drawn.
    if (changed) {
        screenUnsettled = true;
        live.screenChanged();
    } else if (screenUnsettled && snapshotOnChange) {
        screenUnsettled = false;
        snapshot("");
    }
}

std::string Emulator::snapshot(const std::string& name) {
    char numbered[32];
    // Only unnamed snapshots use the counter, and they are numbered snapshot-0001, snapshot-0002
    // and so on. A named one overwrites a file of the same name.
    if (name.empty())
        std::snprintf(numbered, sizeof numbered, "snapshot-%04u", ++snapshots);
    std::string path = options.snapshotDir + "/" + (name.empty() ? numbered : name) + ".png";
    std::string error;
    if (!picture::writeScreenPicture(path, screen.copy().data(), error))
        return error;
    eventLog.event("snapshot %s", path.c_str());
    return "";
}

std::string Emulator::zap(const std::vector<std::string>& words) {
    size_t count = channels.size(), to = player.currentIndex();
    long number;
    // "down" adds count-1 instead of subtracting 1, so the unsigned index never goes below zero.
    // With 5 channels, index 0 down gives (0+4)%5 = 4, and index 4 up gives 0.
    if (words.size() == 2 && (words[1] == "up" || words[1] == "down"))
        to = (to + (words[1] == "up" ? 1 : count - 1)) % count;
    else if (words.size() == 2 && parseInt(words[1], 1, static_cast<long>(count), number))
        to = static_cast<size_t>(number - 1);
    else
        return "zap needs a channel number 1.." + std::to_string(count) + ", up or down";
    player.zap(to, Clock::now());
    return "";
}

std::string Emulator::moveClock(const std::vector<std::string>& words) {
    // 2^33 is where the 33-bit clock wraps back to zero.
    constexpr uint64_t wrap = uint64_t{1} << 33;
    const char* usage = "clock needs jump SECONDS or wrap [SECONDS]";
    const std::string how = words.size() > 1 ? words[1] : "";
    double seconds = 2;
    if (words.size() == 3 && !parseSeconds(words[2], -86400, 86400, seconds))
        return usage;
    // Seconds become clock ticks, truncated toward zero. "clock jump -1.5" moves the time base
    // back by 1.5 seconds.
    auto ticks = static_cast<int64_t>(seconds * ticksPerSecond);
    if (how == "jump" && words.size() == 3) {
        player.shiftTimeBase(ticks);
        return "";
    }
    if (how == "wrap" && words.size() <= 3 && seconds >= 0) {
        // The shift is the one that brings the clock to 2^33 minus SECONDS now, so the clock wraps
        // SECONDS later, 2 by default. A negative value is refused.
        player.shiftTimeBase(
            player.shiftToReach(wrap - static_cast<uint64_t>(ticks), Clock::now()));
        return "";
    }
    return usage;
}

std::string Emulator::execute(const std::vector<std::string>& words) {
    const std::string& name = words[0];
    std::string result;
    // The GUI sees every command first, so a name it handles never reaches the table below.
    if (gui.execute(words, commands, result))
        return result;
    long value;
    if (name == "quit") {
        quitting = true;
        return "";
    }
    if (name == "zap")
        return zap(words);
    if (name == "status" && words.size() == 1)
        return daemonStatus.request(commands);
    if (name == "menu" && words.size() >= 2 && words[1] == "on") {
        long area[4] = {120, 90, 480, 440};
        // Words 2 to 5 are the area and any words after them are the title: "menu on 10 20 300 200
        // Setup Menu" gives the title "Setup Menu". Three to five words are refused.
        if (words.size() >= 6) {
            for (int i = 0; i < 4; ++i)
                if (!parseInt(words[2 + i], -2000, 2000, area[i]))
                    return "menu on needs X Y W H";
        } else if (words.size() != 2) {
            return "menu on needs X Y W H";
        }
        std::string title = "Main menu";
        if (words.size() > 6) {
            title.clear();
            for (size_t i = 6; i < words.size(); ++i)
                title += (i > 6 ? " " : "") + words[i];
        }
        screen.paintMenu(static_cast<int>(area[0]), static_cast<int>(area[1]),
                         static_cast<int>(area[2]), static_cast<int>(area[3]), title);
        return "";
    }
    if (name == "menu" && words.size() == 2 && words[1] == "off") {
        if (!screen.removeMenu())
            return "no menu is shown";
        gui.repaint();
        return "";
    }
    if (name == "snapshot") {
        // A slash is refused so the file stays inside snapshotDir.
        if (words.size() > 2 || (words.size() == 2 && words[1].find('/') != std::string::npos))
            return "snapshot takes one name without a slash";
        return snapshot(words.size() == 2 ? words[1] : "");
    }
    if (name == "snapshots" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        snapshotOnChange = words[1] == "on";
        return "";
    }
    if ((name == "web" || name == "update") && words.size() >= 2) {
        WebServer::Mode mode;
        int slowMs = 2000;
        // "web slow 500" becomes "slow:500" for parseWebMode, and slowMs stays 2000 when no number
        // is given.
        std::string text = words[1] + (words.size() == 3 ? ":" + words[2] : "");
        if (words.size() > 3 || !parseWebMode(text, mode, slowMs))
            return name + " needs normal, slow [MS], silent, down, close or hang";
        if (name == "web")
            web.setMode(mode, slowMs);
        else
            updateServer.setMode(mode, slowMs);
        return "";
    }
    if (name == "fault")
        return demux.fault(words);
    if (name == "clock")
        return moveClock(words);
    if (name == "delay") {
        if (words.size() != 2 || !parseInt(words[1], -10000, 10000, value))
            return "delay needs -10000..10000 ms";
        player.setDecoderDelay(static_cast<int>(value));
        eventLog.event("decoder delay %ld ms", value);
        return "";
    }
    if (name == "log") {
        // A change already on the screen is logged first, so that the log keeps the true order
        // even when this process has been kept waiting.
        lookAtScreen();
        std::string text;
        for (size_t i = 1; i < words.size(); ++i)
            text += (i > 1 ? " " : "") + words[i];
        eventLog.event("log %s", printable(text).c_str());
        return "";
    }
    return "unknown command " + name;
}

void Emulator::turn(TimePoint now) {
    player.advance(now, loop);
    demux.tick(now);
    web.tick(now);
    updateServer.tick(now);
    console.tick(now, loop);
    command.tick();
    reapChildren();
    watchScreen(now);
    commands.tick(now);
    live.tick(now); // last: what the others changed goes out in this turn
    // endedAt is set once, when play first finishes, and the emulator quits exitAtEnd seconds
    // later. The wake keeps an otherwise idle loop from sleeping past that moment.
    if (options.exitAtEnd >= 0 && player.finished()) {
        if (endedAt == TimePoint::max())
            endedAt = now;
        auto linger = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options.exitAtEnd));
        if (now >= endedAt + linger)
            quitting = true;
        loop.wakeBy(endedAt + linger);
    }
}

int Emulator::run() {
    std::string error;
    if (!setUp(error)) {
        eventLog.event("cannot start: %s", error.c_str());
        std::fprintf(stderr, "quilp_emu: %s\n", error.c_str());
        return 1;
    }
    while (!quitting) {
        turn(Clock::now());
        // The loop's wait is skipped once quitting is set, so a quit does not wait for the next
        // event.
        if (!quitting)
            loop.turn();
    }
    // gui.stop reports whether the host's thread returned; teardown below depends on that.
    bool hostReturned = gui.stop();
    command.stop();
    console.flush();
    // One last look at the screen, so a change made just before quitting is still logged.
    screen.look();
    int status = command.failed() ? commandFailedStatus : 0;
    eventLog.event("quit");
    // A plug-in still running on the host's thread: nothing may be torn down under it.
    if (!hostReturned)
        _exit(status);
    return status;
}

} // namespace emulator
