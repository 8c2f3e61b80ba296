// The whole road of a subtitle: the daemon inside the receiver emulator follows the channel,
// chooses the French page, reads its stream and shows each subtitle at its time stamp.

#include "support/emulator_session.h"
#include "support/french_subtitles.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

namespace {

class StreamSubtitles : public ::testing::Test {
  protected:
    void start(const std::string& config, std::vector<std::string> channels = {}, int plays = 1) {
        root.writeFile("/var/etc/quilp_text.cfg", "verbose: 3\n" + config);
        EmulatorSession::Options options;
        options.channels = std::move(channels);
        options.arguments = {"--plays", std::to_string(plays)};
        options.command = {"quilp_text", "-v"};
        emu = std::make_unique<EmulatorSession>(root, options);
        ASSERT_TRUE(emu->started());
    }
    std::pair<std::string, std::string> subtitleRows() const {
        return testing_support::subtitleRows(*emu);
    }
    bool traced(const std::string& line, std::chrono::milliseconds timeout = 10s) {
        return emu->waitForEvent("QUILP_TEXT: " + line, timeout);
    }
    int tracedCount(const std::string& line) const {
        return static_cast<int>(emu->eventLines("QUILP_TEXT: " + line).size());
    }
    pid_t daemonPid() const {
        pid_t pid = 0;
        waitUntil([&] { return (pid = root.daemonPid()) != 0; });
        return pid;
    }

    ReceiverRoot root;
    std::unique_ptr<EmulatorSession> emu;
};

} // namespace

TEST_F(StreamSubtitles, EachFrenchSubtitleAppearsAtItsTimeStampUntilTheNextPage) {
    std::vector<Subtitle> expected = frenchSubtitles();
    ASSERT_EQ(expected.size(), 9u);

    // The first subtitle is due before the daemon has learnt the channel (its PMT watch asks
    // every four seconds), so the nine are watched in the second round of the recording.
    start("language: fra\n", {}, 2);
    SubtitleWatch watch(*emu);
    std::vector<Subtitle> seen;
    auto deadline = std::chrono::steady_clock::now() + 100s;
    while (seen.size() < expected.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        Subtitle page = watch.next(left);
        if (page.first.empty())
            break;
        if (seen.empty() && page.first != expected[0].first)
            continue; // the first round's last pages
        seen.push_back(page);
        if (seen.size() == 2) {
            kill(daemonPid(), SIGCHLD);
            EXPECT_TRUE(root.waitForText("/tmp/quilp_text.status", "Decoding 'fra' (889) \n"))
                << root.readFile("/tmp/quilp_text.status");
        }
    }
    ASSERT_EQ(seen.size(), expected.size()) << emu->events();
    // The record of the run: the daemon that drew them, the kind of client it was to the
    // emulator's devices when not one of this machine, and how close to its time each page came.
    std::vector<std::string> record = emu->eventLines("command started");
    std::vector<std::string> foreign = emu->eventLines("-endian client");
    if (!foreign.empty())
        record.push_back(foreign.front());
    for (const std::string& line : record)
        std::printf("%s\n", line.c_str());
    for (size_t i = 0; i < expected.size(); ++i) {
        int64_t late = static_cast<int64_t>(seen[i].pts) - static_cast<int64_t>(expected[i].pts);
        std::printf("subtitle %zu drawn %+lld ms from its time stamp: %s\n", i + 1,
                    static_cast<long long>(late / 90), expected[i].first.c_str());
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "subtitle " << i + 1);
        // Each new pair of rows replaced the whole previous page: nothing of it is left over.
        EXPECT_EQ(seen[i].first, expected[i].first);
        EXPECT_EQ(seen[i].second, expected[i].second);
        int64_t early = static_cast<int64_t>(expected[i].pts) - static_cast<int64_t>(seen[i].pts);
        EXPECT_LE(early, 13'500) << "drawn more than 150 ms before its time stamp";
        EXPECT_LE(-early, 9'000) << "drawn more than 100 ms after its time stamp";
    }
}

TEST_F(StreamSubtitles, ALanguageChangeRestartsTheSessionAtOnceEvenWhenSuspended) {
    start("language: fra\n");
    ASSERT_TRUE(traced("SubTitle Decoder Thread is started", 20s));
    root.writeFile("/tmp/suspend_quilp_text", "");
    root.writeFile("/var/etc/quilp_text.cfg", "verbose: 3\nlanguage: deu\nlanguage2: deu\n");
    kill(daemonPid(), SIGUSR1);
    // The old session's filters go within the main loop's next pass.
    EXPECT_TRUE(emu->waitForEvent("closed (filter on PID 0x42c)", 2s));
    ASSERT_TRUE(traced("Start/Restart the encoder (Changed Language)", 6s));
    EXPECT_TRUE(traced("No choosen subtitle available", 6s));
    kill(daemonPid(), SIGCHLD);
    EXPECT_TRUE(root.waitForText("/tmp/quilp_text.status", "Decoder idle\n"))
        << root.readFile("/tmp/quilp_text.status");
    EXPECT_EQ(tracedCount("SubTitle Decoder Thread is started"), 1);
}

TEST_F(StreamSubtitles, AZapWaitsWhileTheSuspendMarkerExists) {
    std::string recording = dataPath("fr-teletext-889.ts");
    start("language: fra\n", {recording, recording + "@0x1a0"});
    ASSERT_TRUE(traced("Decoder changed PMT ffffffffH -> a0H", 20s));
    root.writeFile("/tmp/suspend_quilp_text", "");
    ASSERT_EQ(emu->command("zap 2"), "ok");
    ASSERT_TRUE(traced("PMT frame is updated [differ: 1]", 12s));
    std::this_thread::sleep_for(2500ms); // more than two passes of the main loop
    // The emulator logs each filter as it is set, at once; the trace may lag behind.
    EXPECT_EQ(emu->eventLines("PES filter PID 0x42c").size(), 1u);
    EXPECT_EQ(tracedCount("Decoder changed PMT a0H -> 1a0H"), 0);
    std::remove(root.path("/tmp/suspend_quilp_text").c_str());
    EXPECT_TRUE(waitUntil([&] { return emu->eventLines("PES filter PID 0x42c").size() == 2; }, 3s));
    EXPECT_TRUE(traced("Decoder changed PMT a0H -> 1a0H", 6s));
    // The trace hands on one queued line a second: the new session's line may follow later.
    EXPECT_TRUE(
        waitUntil([&] { return tracedCount("SubTitle Decoder Thread is started") == 2; }, 8s));
}

TEST_F(StreamSubtitles, AMenuOverTheProbesWithholdsTheRowsThatFallDue) {
    start("language: fra\n");
    ASSERT_TRUE(waitUntil([&] { return !subtitleRows().first.empty(); }, 30s));
    ASSERT_EQ(emu->command("menu on"), "ok");
    // The emulator looks at the screen before it logs a line: the subtitle and the menu are both
    // logged once this mark is.
    ASSERT_EQ(emu->command("log menu shown"), "ok");
    size_t before = emu->eventLines("screen lines").size();
    uint64_t from = emu->stc();
    // Subtitles follow each other within five seconds: at least one falls due under the menu.
    std::this_thread::sleep_for(6s);
    uint64_t to = emu->stc();
    std::vector<uint64_t> stamps = recordedTimeStamps();
    EXPECT_TRUE(std::any_of(stamps.begin(), stamps.end(),
                            [&](uint64_t pts) { return pts > from && pts < to; }));
    EXPECT_EQ(emu->eventLines("screen lines").size(), before) << emu->events();
    ASSERT_EQ(emu->command("menu off"), "ok");
    EXPECT_TRUE(waitUntil([&] { return !subtitleRows().first.empty(); }, 10s));
}

// The settings dialog covers the probes while its buttons move the rows or stop the daemon: the
// subtitle on the picture goes with them, and the dialog stays as the host painted it.
TEST_F(StreamSubtitles, RowsUnderTheSettingsDialogGoWhenTheyMoveOrTheDaemonStops) {
    start("language: fra\n", {}, 3);
    // The host's default menu, as quilp_emu paints it.
    const int left = 120, top = 90, right = left + 480, bottom = top + 440;
    using Screen = std::vector<uint8_t>;
    auto screen = [&] {
        return Screen(emu->screen(),
                      emu->screen() + EmulatorSession::screenWidth * EmulatorSession::screenHeight);
    };
    // Nothing outside the menu, and the menu as it was painted.
    auto onlyTheMenu = [&](const Screen& menu) {
        Screen now = screen();
        for (int line = 0; line < EmulatorSession::screenHeight; ++line)
            for (int x = 0; x < EmulatorSession::screenWidth; ++x) {
                size_t at = static_cast<size_t>(line) * EmulatorSession::screenWidth + x;
                bool inMenu = x >= left && x < right && line >= top && line < bottom;
                if (now[at] != (inMenu ? menu[at] : 0))
                    return testing::AssertionFailure() << "x " << x << " line " << line;
            }
        return testing::AssertionSuccess();
    };
    auto subtitleShown = [&] {
        const uint8_t* s = emu->screen();
        return std::any_of(s + 400 * EmulatorSession::screenWidth,
                           s + 570 * EmulatorSession::screenWidth, [](uint8_t p) { return p; });
    };
    auto bannerGone = [&] {
        std::vector<ScreenRow> rows = readScreenRows(emu->screen(), EmulatorSession::screenWidth,
                                                     EmulatorSession::screenHeight, 0, 15);
        return trimmed(rows[3].text).empty();
    };
    // A subtitle on the picture once the banner has gone.
    ASSERT_TRUE(waitUntil([&] { return bannerGone() && subtitleShown(); }, 60s));

    ASSERT_EQ(emu->command("menu on"), "ok");
    Screen menu = screen();
    root.writeFile("/var/etc/quilp_text.cfg", "verbose: 3\nlanguage: fra\ndelta_y: 6\n");
    kill(daemonPid(), SIGUSR1);
    ASSERT_TRUE(traced("Ypos is changed [6]"));
    EXPECT_TRUE(onlyTheMenu(menu)) << "the rows moved";
    ASSERT_EQ(emu->command("menu off"), "ok");

    ASSERT_TRUE(waitUntil(subtitleShown, 30s));
    ASSERT_EQ(emu->command("menu on"), "ok");
    menu = screen();
    kill(daemonPid(), SIGUSR2);
    ASSERT_TRUE(emu->waitForEvent("command exited with status 0"));
    EXPECT_TRUE(onlyTheMenu(menu)) << "the daemon stopped";
}
