// The daemon inside the receiver emulator while things go wrong around it: a demultiplexer that
// fails its reads, stalls or cuts packets, a clock that jumps or wraps, a recording that starts
// over, a web interface that refuses, stays mute or is slow, a storm of signals, a kill -9. After
// each the daemon must still run, follow the channel, show the next subtitle that can be shown at
// its time stamp, and write its status report whole.

#include "support/emulator_session.h"
#include "support/french_subtitles.h"
#include "support/receiver_root.h"

#include <atomic>
#include <cstring>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

namespace {

constexpr int firstPmt = 0xA0, secondPmt = 0x1A0;
constexpr uint64_t clockCycle = uint64_t{1} << 33;

// A report the plug-in can show: the service's teletext lines, the times, the session and, last,
// the PMT (pmt -1: any).
testing::AssertionResult wholeReport(const std::string& report, int pmt) {
    const std::string head = "Teletext subtitle available:\n fra\n JUST NOW:\nuptime: ";
    std::string tail = "** PMT: " + (pmt < 0 ? "" : std::to_string(pmt) + "\n");
    size_t last = report.rfind(tail);
    bool whole = report.compare(0, head.size(), head) == 0 &&
                 report.find("\nDecoding 'fra' (889) ") != std::string::npos &&
                 last != std::string::npos && report.find('\n', last) == report.size() - 1 &&
                 (pmt >= 0 || report.find_first_not_of("0123456789\n", last + tail.size()) ==
                                  std::string::npos);
    if (whole)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not a whole report for PMT " << pmt << ":\n" << report;
}

struct FaultCase {
    const char* what;
    std::vector<std::string> fault; // emulator commands that bring it on
    bool zap;                       // the channel changes while it lasts
    bool learntDuringFault;         // and the daemon can learn of it before the cure
    std::vector<std::string> cure;  // commands that end it
};

struct FaultGroup {
    const char* name;
    std::vector<FaultCase> cases; // one after the other, in one session
};

void PrintTo(const FaultGroup& group, std::ostream* out) {
    *out << group.name;
}

class DaemonUnderFaults : public ::testing::Test {
  protected:
    void start(const std::vector<std::string>& arguments = {}) {
        root.writeFile("/var/etc/quilp_text.cfg", "verbose: 3\nlanguage: fra\n");
        std::string recording = dataPath("fr-teletext-889.ts");
        EmulatorSession::Options options;
        options.channels = {recording, recording + "@" + std::to_string(secondPmt)};
        options.arguments = arguments;
        options.command = {"quilp_text", "-v"};
        emu = std::make_unique<EmulatorSession>(root, options);
        ASSERT_TRUE(emu->started());
        watch = std::make_unique<SubtitleWatch>(*emu);
        ASSERT_TRUE(waitUntil([&] { return (daemon = root.daemonPid()) != 0; }));
    }

    // The next page that is one of the nine subtitles (a fault may leave a damaged page or a lone
    // row before it); an empty one when none came in time.
    Subtitle nextSubtitle(std::chrono::seconds timeout = 15s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Subtitle page = watch->next(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            for (const Subtitle& s : subtitles)
                if (!page.first.empty() && page.first == s.first && page.second == s.second)
                    return page;
        }
        return {};
    }

    // Drawn at its time stamp (150 ms early at most, 100 ms late), in the time base the emulator
    // has moved to.
    void expectOnTime(const Subtitle& page) {
        int64_t shift = 0;
        for (const std::string& line : emu->eventLines("time base moved by "))
            shift += std::atoll(line.c_str() + line.find("moved by ") + 9);
        for (const Subtitle& s : subtitles) {
            if (s.first != page.first || s.second != page.second)
                continue;
            uint64_t due = (s.pts + static_cast<uint64_t>(shift)) % clockCycle;
            int64_t late = EmulatorSession::ticksAfter(page.pts, due);
            EXPECT_GE(late, -13'500) << "\"" << page.first << "\" drawn early";
            EXPECT_LE(late, 9'000) << "\"" << page.first << "\" drawn late";
        }
    }

    // Asks for a status report as the plug-in does; "" when none came.
    std::string statusReport() {
        std::remove(root.path("/tmp/quilp_text.status").c_str());
        kill(daemon, SIGCHLD);
        if (!root.waitForFile("/tmp/quilp_text.status", 5s))
            return "";
        return root.readFile("/tmp/quilp_text.status");
    }

    // The daemon decodes the page of the service with that PMT.
    bool follows(int pmt, std::chrono::seconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (wholeReport(statusReport(), pmt))
                return true;
            std::this_thread::sleep_for(500ms);
        }
        return false;
    }

    bool alive() {
        return kill(daemon, 0) == 0 && emu->eventLines("command exited").empty() &&
               emu->eventLines("command ended").empty();
    }

    void run(const FaultCase& c) {
        SCOPED_TRACE(c.what);
        for (const std::string& command : c.fault)
            ASSERT_EQ(emu->command(command), "ok") << command;
        if (c.zap) {
            int before = currentPmt;
            channel = 3 - channel;
            currentPmt = channel == 1 ? firstPmt : secondPmt;
            ASSERT_EQ(emu->command("zap " + std::to_string(channel)), "ok");
            if (!c.learntDuringFault) {
                // Longer than a cycle of the PMT watch: the daemon stays with the service it
                // knows, whose stream goes on.
                std::this_thread::sleep_for(6s);
                EXPECT_TRUE(wholeReport(statusReport(), before));
            }
        }
        for (const std::string& command : c.cure)
            ASSERT_EQ(emu->command(command), "ok") << command;
        if (c.zap) {
            EXPECT_TRUE(follows(currentPmt));
        }
        EXPECT_TRUE(alive());
        Subtitle page = nextSubtitle();
        EXPECT_FALSE(page.first.empty()) << "no subtitle after the fault\n" << emu->events();
        expectOnTime(page);
        EXPECT_TRUE(wholeReport(statusReport(), currentPmt));
    }

    const std::vector<Subtitle> subtitles = frenchSubtitles();
    ReceiverRoot root;
    std::unique_ptr<EmulatorSession> emu;
    std::unique_ptr<SubtitleWatch> watch;
    pid_t daemon = 0;
    int channel = 1, currentPmt = firstPmt;
};

class FaultsInTurn : public DaemonUnderFaults, public ::testing::WithParamInterface<FaultGroup> {};

const FaultGroup faultGroups[] = {
    {"Demultiplexer",
     {
         {"reads fail with EIO", {"fault read eio 20"}, false, false, {}},
         {"the filter's buffer overflows, five times",
          {"fault read eoverflow 5"},
          false,
          false,
          {}},
         {"fifty packets arrive cut short", {"fault cut 50"}, false, false, {}},
         {"the filter stalls for five seconds", {"fault stall 5"}, false, false, {}},
         {"the filter stalls while the channel changes",
          {"fault stall"},
          true,
          true,
          {"fault off"}},
     }},
    {"Clock",
     {
         {"the clock jumps a minute ahead", {"clock jump 60"}, false, false, {}},
         {"the clock jumps a minute back", {"clock jump -60"}, false, false, {}},
         {"the clock wraps", {"clock wrap 1"}, false, false, {}},
         {"the recording starts over", {"zap 1"}, false, false, {}},
     }},
    {"WebInterfaceRefusing",
     {
         {"the web interface refuses connections", {"web down"}, true, false, {"web normal"}},
         {"the web interface closes without answering", {"web close"}, true, false, {"web normal"}},
     }},
    {"WebInterfaceMuteOrSlow",
     {
         {"the web interface never answers", {"web silent"}, true, false, {"web normal"}},
         {"the web interface answers after 2.5 s", {"web slow 2500"}, true, true, {"web normal"}},
     }},
};

std::string groupName(const ::testing::TestParamInfo<FaultGroup>& group) {
    return group.param.name;
}

} // namespace

TEST_P(FaultsInTurn, TheDaemonRunsFollowsShowsTheNextSubtitleAndReportsWhole) {
    ASSERT_EQ(subtitles.size(), 9u);
    start();
    // Each fault comes right after a subtitle was shown, so that the next one is due seconds
    // later, after the fault has struck.
    ASSERT_FALSE(nextSubtitle(25s).first.empty()) << emu->events();
    for (const FaultCase& c : GetParam().cases)
        run(c);
}

INSTANTIATE_TEST_SUITE_P(DaemonUnderFaults, FaultsInTurn, ::testing::ValuesIn(faultGroups),
                         groupName);

TEST_F(DaemonUnderFaults, AThousandRereadAndStatusSignalsWhileAZapIsFollowed) {
    ASSERT_EQ(subtitles.size(), 9u);
    start();
    ASSERT_FALSE(nextSubtitle(25s).first.empty());
    ASSERT_EQ(emu->command("zap 2"), "ok");
    std::atomic<bool> storming{true};
    std::thread storm([&] {
        for (int i = 0; i < 1000; ++i) {
            kill(daemon, SIGUSR1);
            kill(daemon, SIGCHLD);
            std::this_thread::sleep_for(2ms);
        }
        storming = false;
    });
    // Whatever moment it is read at, the report is whole.
    int reports = 0;
    std::string broken;
    while (storming) {
        std::string report = root.readFile("/tmp/quilp_text.status");
        if (!report.empty() && ++reports && broken.empty() && !wholeReport(report, -1))
            broken = report;
        std::this_thread::sleep_for(1ms);
    }
    storm.join();
    EXPECT_GT(reports, 0);
    EXPECT_EQ(broken, "");
    EXPECT_TRUE(follows(secondPmt));
    EXPECT_TRUE(alive());
    EXPECT_TRUE(emu->waitForEvent("QUILP_TEXT: USR1 signal received"));
    Subtitle page = nextSubtitle();
    EXPECT_FALSE(page.first.empty()) << emu->events();
    expectOnTime(page);
}

// A daemon killed outright leaves its rows on the picture. The next one, started a second later
// (its killed predecessor reaped by the emulator meanwhile), takes them off and shows the next
// subtitle; a host menu open while it starts stays as the host painted it.
TEST_F(DaemonUnderFaults, AfterAKillNineTheNextStartTakesTheOldRowsOffAndShowsTheNextSubtitle) {
    ASSERT_EQ(subtitles.size(), 9u);
    start();
    constexpr int menuX = 120, menuY = 90, menuW = 480, menuH = 300; // over probes, above row 20
    Process* started = nullptr; // the emulator's command first, then the test's own
    for (bool menuOpen : {false, true}) {
        SCOPED_TRACE(menuOpen ? "a menu open at the start" : "no menu");
        ASSERT_FALSE(nextSubtitle(25s).first.empty()) << emu->events();
        kill(daemon, SIGKILL);
        if (started)
            started->waitExit();
        else
            ASSERT_TRUE(emu->waitForEvent("command ended by signal 9"));
        EXPECT_TRUE(root.exists("/tmp/quilp_text.pid"));
        auto [first, second] = subtitleRows(*emu);
        ASSERT_FALSE(first.empty() && second.empty()) << "the old rows are on the picture";
        std::vector<uint8_t> menu;
        if (menuOpen) {
            ASSERT_EQ(emu->command("menu on " + std::to_string(menuX) + " " +
                                   std::to_string(menuY) + " " + std::to_string(menuW) + " " +
                                   std::to_string(menuH)),
                      "ok");
            menu.assign(emu->screen(), emu->screen() + EmulatorSession::screenWidth *
                                                           EmulatorSession::screenHeight);
        }

        std::this_thread::sleep_for(1s);
        Process& again = root.start("quilp_text", {"-v"});
        started = &again;
        ASSERT_TRUE(waitUntil([&] { return root.daemonPid() == again.pid(); }))
            << again.standardError();
        daemon = again.pid();
        auto blank = [&] {
            auto rows = subtitleRows(*emu);
            return rows.first.empty() && rows.second.empty();
        };
        EXPECT_TRUE(waitUntil(blank)) << "the old rows stay: " << subtitleRows(*emu).first;
        if (menuOpen) {
            for (int line = menuY; line < menuY + menuH; ++line)
                ASSERT_EQ(std::memcmp(emu->screen() + line * EmulatorSession::screenWidth + menuX,
                                      menu.data() + line * EmulatorSession::screenWidth + menuX,
                                      menuW),
                          0)
                    << "the menu was painted over at line " << line;
            ASSERT_EQ(emu->command("menu off"), "ok");
        }
        Subtitle page = nextSubtitle();
        EXPECT_FALSE(page.first.empty()) << again.standardError();
        expectOnTime(page);
        EXPECT_TRUE(again.running());
    }
}

// The broadcast's clock steps back by less than the 10 s a row may wait, a second before a
// subtitle is due and after its rows were queued: they are shown at once, not seconds late, and
// the subtitle after them at its time on the new clock.
TEST_F(DaemonUnderFaults, AClockSteppingBackShowsWhatWasQueuedAtOnceAndWhatFollowsOnTime) {
    ASSERT_EQ(subtitles.size(), 9u);
    start({"--pts-lead", "2000"}); // rows arrive two seconds before their time
    for (int seconds : {2, 5, 9}) {
        SCOPED_TRACE(testing::Message() << "clock back by " << seconds << " s");
        // The subtitle after the one shown now, in this round of the recording.
        size_t next = subtitles.size();
        while (next + 1 >= subtitles.size()) {
            Subtitle shown = nextSubtitle(25s);
            ASSERT_FALSE(shown.first.empty()) << emu->events();
            for (size_t i = 0; i < subtitles.size(); ++i)
                if (subtitles[i].first == shown.first)
                    next = i + 1;
        }
        int64_t shift = 0;
        for (const std::string& line : emu->eventLines("time base moved by "))
            shift += std::atoll(line.c_str() + line.find("moved by ") + 9);
        uint64_t due = (subtitles[next].pts + static_cast<uint64_t>(shift)) % clockCycle;
        ASSERT_TRUE(waitUntil([&] { return EmulatorSession::ticksAfter(emu->stc(), due) >= -90'000; },
                              15s));
        ASSERT_EQ(emu->command("clock jump -" + std::to_string(seconds)), "ok");
        uint64_t jumped = emu->stc();

        Subtitle queued = nextSubtitle();
        EXPECT_EQ(queued.first, subtitles[next].first) << emu->events();
        EXPECT_LT(EmulatorSession::ticksAfter(queued.pts, jumped), 45'000) << "shown late";
        Subtitle following = nextSubtitle();
        EXPECT_EQ(following.first, subtitles[next + 1].first);
        expectOnTime(following);
    }
}

TEST_F(DaemonUnderFaults, SubtitlesAroundTheWrapOfTheClockAreShownOnTime) {
    ASSERT_EQ(subtitles.size(), 9u);
    // The clock wraps a fifth of a second before the fifth subtitle is due: its rows arrive
    // before the wrap, stamped after it.
    uint64_t offset = (clockCycle - subtitles[4].pts + 18'000) % clockCycle;
    start({"--clock-offset", std::to_string(offset)});
    std::vector<Subtitle> seen;
    for (Subtitle page; !(page = nextSubtitle(25s)).first.empty();) {
        if (page.first == subtitles[3].first || !seen.empty())
            seen.push_back(page);
        if (seen.size() == 3)
            break;
    }
    ASSERT_EQ(seen.size(), 3u) << emu->events();
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "subtitle " << i + 4);
        EXPECT_EQ(seen[i].first, subtitles[i + 3].first);
        expectOnTime(seen[i]);
    }
    EXPECT_GT(seen[0].pts, clockCycle - 10 * 90'000) << "the fourth comes before the wrap";
    EXPECT_LT(seen[1].pts, 90'000u) << "the fifth just after it";
}
