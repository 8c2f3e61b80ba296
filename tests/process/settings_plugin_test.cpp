// The settings plug-in in the emulator's GUI host, driven by remote-control keys as a viewer
// drives it, with the real daemon installed in the root. What the host shows (its dump), the
// files and the daemon's trace are the oracle.

#include "support/emulator_session.h"
#include "support/receiver_root.h"
#include "transport/transport_stream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

const char* const plugin = "quilp_text_setup";

// The French recording with its hearing-impaired page (0x888) announced as a German subtitle
// page: the daemon then has a French (0x889) and a German subtitle to choose from.
std::string germanRecording(const ReceiverRoot& root) {
    std::string bytes = readWholeFile(dataPath("fr-teletext-889.ts"));
    const uint8_t hearingImpairedEntry[] = {'f', 'r', 'a', 5 << 3, 0x88};
    const uint8_t germanSubtitleEntry[] = {'d', 'e', 'u', 2 << 3, 0x88};
    int renamed = 0;
    for (size_t at = 0; at + ts::packetSize <= bytes.size(); at += ts::packetSize) {
        auto* packetBytes = reinterpret_cast<uint8_t*>(&bytes[at]);
        ts::Packet packet;
        if (!ts::parsePacket(packetBytes, packet) || packet.pid != 160 || !packet.payloadStart)
            continue;
        auto* section = const_cast<uint8_t*>(packet.payload) + 1 + packet.payload[0];
        size_t length = 3 + ((section[1] & 0x0F) << 8 | section[2]);
        uint8_t* end = section + length;
        if (end > packetBytes + ts::packetSize)
            continue;
        uint8_t* entry = std::search(section, end - 4, std::begin(hearingImpairedEntry),
                                     std::end(hearingImpairedEntry));
        if (entry == end - 4)
            continue;
        std::memcpy(entry, germanSubtitleEntry, sizeof germanSubtitleEntry);
        uint32_t crc = ts::crc32(section, length - 4);
        for (int i = 0; i < 4; ++i)
            end[i - 4] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        ++renamed;
    }
    EXPECT_GT(renamed, 0) << "no PMT section announced the hearing-impaired page";
    std::string path = root.folder() + "/german-subtitles.ts";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The lines of one window of a dump: the window's own line and its controls'.
std::vector<std::string> windowLines(const std::string& dump, const std::string& title) {
    std::vector<std::string> lines;
    std::istringstream in(dump);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  ", 0) != 0 && line.find('"') != std::string::npos)
            inside = line.find("\"" + title + "\"") != std::string::npos;
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

class SettingsPlugin : public ::testing::Test {
  protected:
    void start(std::vector<std::string> arguments, std::vector<std::string> command,
               std::vector<std::string> channels = {}) {
        root.writeFile("/var/tuxbox/plugins/quilp_text_setup.cfg",
                       readWholeFile(QUILP_SETUP_DESCRIPTOR));
        EmulatorSession::Options options;
        options.arguments = std::move(arguments);
        options.arguments.push_back("--install-plugin");
        options.arguments.push_back(QUILP_SETUP_PLUGIN);
        options.command = std::move(command);
        options.channels = std::move(channels);
        emu = std::make_unique<EmulatorSession>(root, options);
        ASSERT_TRUE(emu->started());
    }
    void key(const std::string& name) { ASSERT_EQ(emu->command("key " + name), "ok") << name; }
    bool shows(const std::string& text) {
        std::string dump = emu->hostDump();
        bool found = dump.find(text) != std::string::npos;
        if (!found)
            ADD_FAILURE() << "the host does not show \"" << text << "\" in:\n" << dump;
        return found;
    }
    std::vector<std::string> traced(const std::string& line) const {
        return emu->eventLines("QUILP_TEXT: " + line);
    }
    bool tracedTimes(const std::string& line, size_t times, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return traced(line).size() >= times; }, timeout);
    }

    ReceiverRoot root;
    std::unique_ptr<EmulatorSession> emu;
};

const char* const storedSettings = "verbose: 3\n"
                                   "language: fra\n"
                                   "language2: eng\n"
                                   "audio_language: fra\n"
                                   "colorindex: 12 # no entry has this key\n"
                                   "delay_sub: 1\n"
                                   "at_boot: off\n";

const char* const mainDialog =
    "window \" quilp_text configuration 0.42\" at 108,139 504x336 client 110,175 500x298 modal\n"
    "  statusbar \" Press ok and select primary language\" at 0,268 500x30\n"
    "  label \"1st language:\" at 12,10 270x30\n"
    "  label \"2nd language:\" at 12,47 270x30\n"
    "  label \"Audio language:\" at 12,84 270x30\n"
    "  label \"Colour:\" at 12,121 170x30\n"
    "  label \"Vertical offset:\" at 12,158 170x30\n"
    "  combobox \"French\" at 190,10 130x30 focus\n"
    "  combobox \"English\" at 190,47 130x30\n"
    "  combobox \"French\" at 190,84 130x30\n"
    "  combobox \"\" at 100,121 220x30\n"
    "  combobox \"Normal\" at 160,158 160x30\n"
    "  checkbox \"Start at boot\" at 330,10 170x22 unchecked\n"
    "  checkbox \"Avoid Frames\" at 330,47 170x22 checked\n"
    "  checkbox \"Change Audio\" at 330,84 170x22 unchecked\n"
    "  checkbox \"Delay Subtitle\" at 330,121 170x22 unchecked\n"
    "  button \"About\" at 266,208 110x30 shortcut yellow\n"
    "  button \"Change\" at 388,208 110x30 shortcut blue\n"
    "  button \"Stop\" at 12,208 110x30 shortcut red\n";

// The main dialog's window on the screen, as placed above.
constexpr int dialogLeft = 108, dialogTop = 139, dialogRight = 108 + 504, dialogBottom = 139 + 336;
constexpr int screenWidth = EmulatorSession::screenWidth,
              screenHeight = EmulatorSession::screenHeight;
using Picture = std::vector<uint8_t>;

Picture picture(const EmulatorSession& emu) {
    return Picture(emu.screen(), emu.screen() + screenWidth * screenHeight);
}

// Something drawn below the dialog: the daemon's subtitle rows, while no other window is open.
bool drawnBelowDialog(const uint8_t* screen) {
    return std::any_of(screen + dialogBottom * screenWidth, screen + screenWidth * screenHeight,
                       [](uint8_t pixel) { return pixel != 0; });
}

// Nothing on the picture outside the dialog.
testing::AssertionResult onlyTheDialog(const Picture& screen) {
    for (int line = 0; line < screenHeight; ++line)
        for (int x = 0; x < screenWidth; ++x) {
            bool inDialog =
                x >= dialogLeft && x < dialogRight && line >= dialogTop && line < dialogBottom;
            if (!inDialog && screen[static_cast<size_t>(line) * screenWidth + x] != 0)
                return testing::AssertionFailure() << "x " << x << " line " << line;
        }
    return testing::AssertionSuccess();
}

// The dialog's part of the picture.
Picture dialogPart(const Picture& screen) {
    Picture part;
    for (int line = dialogTop; line < dialogBottom; ++line) {
        auto from = screen.begin() + static_cast<ptrdiff_t>(line) * screenWidth;
        part.insert(part.end(), from + dialogLeft, from + dialogRight);
    }
    return part;
}

} // namespace

TEST_F(SettingsPlugin, TheViewerSetsUpStopsAndStartsTheDaemonAndReadsItsStatus) {
    root.writeFile("/var/etc/quilp_text.cfg", storedSettings);
    root.writeFile("/var/etc/init", "mount -a\n");
    std::string german = germanRecording(root);
    start({"--install-daemon", "--update-answer", "Latest version 0.43! Get it now."},
          {"quilp_text"}, {german, german + "@0x1a0"});
    ASSERT_TRUE(tracedTimes("SubTitle Decoder Thread is started", 1, 20s)) << emu->events();
    // A subtitle on the picture, under the dialog's lower edge: it stays while the dialog covers
    // the probes, until the dialog's Stop.
    ASSERT_TRUE(waitUntil([&] { return drawnBelowDialog(emu->screen()); }, 40s));

    // Opened from the host's plug-in menu, under the descriptor's name.
    key("menu");
    ASSERT_TRUE(shows("  button \"Teletext subtitles\" at "));
    key("ok");
    ASSERT_TRUE(emu->waitForEvent("plugin quilp_text_setup started"));
    EXPECT_EQ(emu->hostDump(), mainDialog);
    EXPECT_TRUE(root.exists("/tmp/suspend_quilp_text"));
    // The window appears with its title, never without it.
    std::vector<std::string> shown = emu->eventLines("host: window shown ");
    size_t mainShown = 0;
    for (const std::string& line : shown) {
        if (line.find(" at 108,139 504x336") == std::string::npos)
            continue;
        ++mainShown;
        EXPECT_NE(line.find("\" quilp_text configuration 0.42\""), std::string::npos) << line;
    }
    EXPECT_GT(mainShown, 0u);

    // German first, from a list without "First avail."; English audio; start at boot.
    key("ok");
    shows("    list rows 11 of 11 top 0\n      entry \"Danish\"\n");
    key("down");
    key("ok");
    key("right");
    key("ok");
    key("left");
    key("down");
    key("down");
    key("ok");
    key("up");
    key("up");
    key("ok");
    shows("  combobox \"German\" at 190,10 130x30\n  combobox \"English\" at 190,47 130x30\n"
          "  combobox \"English\" at 190,84 130x30 focus\n");
    key("blue");
    // A box without an entry keeps the stored value (a rewritten line loses its comment); only
    // "on" was on, so "1" becomes "off".
    EXPECT_EQ(root.readFile("/var/etc/quilp_text.cfg"), "verbose: 3\n"
                                                        "language: deu\n"
                                                        "language2: eng\n"
                                                        "audio_language: eng\n"
                                                        "colorindex: 12\n"
                                                        "delay_sub: off\n"
                                                        "at_boot: on\n"
                                                        "delta_y: 5\n"
                                                        "audio_change: off\n"
                                                        "avoid_frames: on\n");
    EXPECT_EQ(root.readFile("/var/etc/quilp_text.cfg.bak"), storedSettings);
    EXPECT_EQ(root.readFile("/var/etc/init"),
              "if [ -x /var/bin/quilp_text ]; then /var/bin/quilp_text; fi\nmount -a\n");
    // The daemon re-read its file and started a session on the German page.
    EXPECT_TRUE(tracedTimes("USR1 signal received", 1, 10s));
    EXPECT_TRUE(tracedTimes("Start/Restart the encoder (Changed Language)", 1, 10s));
    ASSERT_TRUE(tracedTimes("SubTitle Decoder Thread is started", 2, 10s)) << emu->events();

    key("yellow");
    std::vector<std::string> about = windowLines(emu->hostDump(), "About quilp_text");
    ASSERT_GE(about.size(), 7u) << emu->hostDump();
    EXPECT_EQ(about[0],
              "window \"About quilp_text\" at 108,64 564x358 client 110,100 560x320 modal");
    EXPECT_EQ(about[1], "  label \"Current: vers 0.42 (Jul 12 2006)\" at 10,0 540x30");
    EXPECT_EQ(about[2], "  label \"Latest version 0.43\" at 10,25 540x30");
    EXPECT_EQ(about[3].find("  label \" - - - "), 0u) << about[3];
    size_t shownLines = about.size() - 6;
    std::string heading = "  label \"Please send TRs (trouble reports) to:\" at 10," +
                          std::to_string(25 * (4 + shownLines)) + " 540x30";
    EXPECT_EQ(about[about.size() - 2], heading);
    EXPECT_EQ(about.back().find("  label \"       reports@"), 0u) << about.back();
    std::string status;
    for (size_t i = 4; i < about.size() - 2; ++i)
        status += about[i] + "\n";
    EXPECT_NE(status.find("  label \"Decoding 'deu' (888)"), std::string::npos) << status;
    EXPECT_EQ(status.find("label \"** "), std::string::npos) << status;
    // The query reports the values the call started with.
    EXPECT_TRUE(
        emu->waitForEvent("update header Referer: <DMxxxx>-<nim>-<rev>-<vers>-0.42-fra-fra-off"));
    key("exit");

    ASSERT_TRUE(drawnBelowDialog(emu->screen())) << "the subtitle went before the Stop";
    key("red");
    EXPECT_EQ(root.daemonPid(), 0);
    // Stopped under the dialog, the daemon has taken its subtitle with it, and left the dialog as
    // the host paints it: painted afresh, it is the same.
    Picture stopped = picture(*emu);
    EXPECT_TRUE(onlyTheDialog(stopped));
    ASSERT_EQ(emu->command("menu on"), "ok");
    ASSERT_EQ(emu->command("menu off"), "ok"); // the host paints its windows again
    EXPECT_TRUE(dialogPart(picture(*emu)) == dialogPart(stopped));
    ASSERT_TRUE(shows("  button \"Start\" at 144,208 110x30 shortcut green\n"));
    EXPECT_EQ(emu->hostDump().find("\"Stop\""), std::string::npos);
    key("green");
    EXPECT_TRUE(shows("  button \"Stop\" at 12,208 110x30 shortcut red\n"));
    EXPECT_NE(root.daemonPid(), 0);
    // The stopped daemon took the suspend marker with it; the dialog is still open, so the
    // started one finds it again and holds back from the programme it sees.
    EXPECT_TRUE(root.exists("/tmp/suspend_quilp_text"));
    ASSERT_TRUE(tracedTimes("PMT id changed [0xffffffff -> 0xa0]", 2, 20s)) << emu->events();
    std::this_thread::sleep_for(2500ms); // more than two passes of the daemon's main loop
    EXPECT_EQ(traced("Decoder changed PMT ffffffffH -> a0H").size(), 1u);
    key("exit");
    EXPECT_TRUE(emu->waitForEvent("plugin quilp_text_setup returned 0"));
    EXPECT_FALSE(root.exists("/tmp/suspend_quilp_text"));
    EXPECT_TRUE(emu->waitForEvent("console: QUILP_TEXT_CFG: Start SUSPEND"));
    EXPECT_TRUE(emu->waitForEvent("console: QUILP_TEXT_CFG: Stop SUSPEND"));

    // The daemon started by the dialog has taken up the programme. While the dialog is open
    // again it holds to it through a zap, and follows the zap once the dialog is left; leaving
    // without Change writes nothing.
    ASSERT_TRUE(tracedTimes("Decoder changed PMT ffffffffH -> a0H", 2, 20s));
    std::string settings = root.readFile("/var/etc/quilp_text.cfg");
    ASSERT_EQ(emu->command(std::string("plugin ") + plugin), "ok");
    key("ok");
    key("down");
    key("ok");
    ASSERT_EQ(emu->command("zap 2"), "ok");
    ASSERT_TRUE(tracedTimes("PMT id changed [0xa0 -> 0x1a0]", 1, 12s)) << emu->events();
    std::this_thread::sleep_for(2500ms); // more than two passes of the daemon's main loop
    EXPECT_TRUE(traced("Decoder changed PMT a0H -> 1a0H").empty());
    key("exit");
    EXPECT_TRUE(tracedTimes("Decoder changed PMT a0H -> 1a0H", 1, 10s));
    EXPECT_EQ(root.readFile("/var/etc/quilp_text.cfg"), settings);
}

TEST_F(SettingsPlugin, WithoutTheDaemonProgramTheCallEndsAtTheFileMissingBox) {
    start({}, {});
    ASSERT_EQ(emu->command(std::string("plugin ") + plugin), "ok");
    std::vector<std::string> box = windowLines(emu->hostDump(), "File missing");
    ASSERT_FALSE(box.empty()) << emu->hostDump();
    EXPECT_EQ(box[0].find("messagebox \"File missing\""), 0u) << box[0];
    EXPECT_NE(box[1].find("label \"Cannot find 'quilp_text'\""), std::string::npos) << box[1];
    EXPECT_FALSE(root.exists("/tmp/suspend_quilp_text"));
    key("ok");
    EXPECT_TRUE(emu->waitForEvent("plugin quilp_text_setup returned -1"));
    EXPECT_TRUE(waitUntil([&] { return emu->eventLines("QUILP_TEXT_CFG: ERROR1").size() == 2; }));

    // The program in /bin serves as well: Start runs it from there.
    mkdir(root.path("/bin").c_str(), 0755);
    ASSERT_EQ(symlink(programPath("quilp_text").c_str(), root.path("/bin/quilp_text").c_str()), 0);
    ASSERT_EQ(emu->command(std::string("plugin ") + plugin), "ok");
    EXPECT_TRUE(shows("  button \"Start\" at 144,208 110x30 shortcut green\n"));
    key("green");
    EXPECT_EQ(emu->eventLines("shell: run \"'" + root.path("/bin/quilp_text") + "'\"").size(), 1u);
    EXPECT_TRUE(shows("  button \"Stop\" at 12,208 110x30 shortcut red\n"));
    key("red");
    EXPECT_EQ(root.daemonPid(), 0);
    key("exit");
    EXPECT_TRUE(emu->waitForEvent("plugin quilp_text_setup returned 0"));
}

// A damaged configuration file, a status report of hundreds of lines (binary bytes, a line of
// thousands of characters) and an update server that never answers: the dialog shows what it
// can, the About window the first ten status lines that fit (the line too long for the window
// left out) with the contact lines below them, within the query's five seconds.
TEST_F(SettingsPlugin, DamagedFilesAndASilentUpdateServer) {
    std::string settings = "language: deu\r\nlanguage: ita\r\n\x01\x02 \xff\xfe\n" +
                           std::string(3000, 'z') + "\nat_boot: on";
    root.writeFile("/var/etc/quilp_text.cfg", settings);
    std::string report, firstTen;
    for (int i = 0, read = 0, shown = 0; i < 300; ++i) {
        std::string line = i % 7 == 0   ? "** PMT: " + std::to_string(i)
                           : i == 3     ? std::string(5000, 'w')
                           : i % 5 == 0 ? "line " + std::to_string(i) + " \x01\x7f\xfe"
                                        : "line " + std::to_string(i);
        report += line + "\n";
        if (line.rfind("** ", 0) != 0 && read++ < 10 && i != 3)
            firstTen += "  label \"" + line + "\" at 10," + std::to_string(75 + 25 * shown++) +
                        " 540x30\n";
    }
    root.writeFile("/report", report);
    // Stands in for the daemon: whatever the signal, the report is there again at once.
    Process& writer = root.start(
        "/bin/sh",
        {"-c", "cd \"$QUILP_ROOT\"; while :; do cp report tmp/quilp_text.status.new; "
               "mv -f tmp/quilp_text.status.new tmp/quilp_text.status; sleep 0.05; done"});
    root.writeFile("/var/bin/cfg_quilp_text", "kill -USR1 " + std::to_string(writer.pid()) + "\n");
    start({"--install-daemon", "--update-answer", "Late!", "--update-mode", "silent"}, {});

    ASSERT_EQ(emu->command(std::string("plugin ") + plugin), "ok");
    shows("  combobox \"Italian\" at 190,10 130x30 focus\n");
    shows("  checkbox \"Start at boot\" at 330,10 170x22 checked\n"); // an unended last line
    auto asked = std::chrono::steady_clock::now();
    key("yellow");
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    std::printf("About with a silent update server: %lld ms\n",
                static_cast<long long>(took.count()));
    std::vector<std::string> about = windowLines(emu->hostDump(), "About quilp_text");
    std::string shown;
    for (const std::string& line : about)
        shown += line + "\n";
    EXPECT_NE(about.front().find(" client 110,100 560x380 modal"), std::string::npos) << shown;
    std::string expected = "  label \"Current: vers 0.42 (Jul 12 2006)\" at 10,0 540x30\n"
                           "  label \" - - - - - - - - - - - - - - - - - - - - - - - - - -\" at "
                           "10,50 540x30\n" +
                           firstTen +
                           "  label \"Please send TRs (trouble reports) to:\" at 10,325 540x30\n"
                           "  label \"       reports@quilp-text.org\" at 10,350 540x30\n";
    EXPECT_EQ(shown.substr(shown.find('\n') + 1), expected);
    key("exit");
    key("exit");
    EXPECT_TRUE(emu->waitForEvent("plugin quilp_text_setup returned 0"));
    EXPECT_EQ(root.readFile("/var/etc/quilp_text.cfg"), settings);
}

// An update server that takes no connection (as one that has gone away): About still ends within
// the query's five seconds, and the dialog answers the next key, instead of holding the host,
// remote control and all, for the minutes of the kernel's connect time-out.
TEST_F(SettingsPlugin, AnUpdateServerThatTakesNoConnectionDoesNotFreezeTheHost) {
    start({"--install-daemon", "--update-answer", "Latest version 0.43!", "--update-mode", "hang"},
          {});
    ASSERT_TRUE(emu->waitForEvent("update mode hang"));
    ASSERT_EQ(emu->command(std::string("plugin ") + plugin), "ok");
    auto asked = std::chrono::steady_clock::now();
    key("yellow");
    key("exit"); // the About window's
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    std::printf("About with an update server that takes no connection: %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, 5000ms + 2000ms); // the query's budget, and the host's own work
    EXPECT_TRUE(shows("window \" quilp_text configuration 0.42\""));
    key("exit");
    EXPECT_TRUE(emu->waitForEvent("plugin quilp_text_setup returned 0"));
    EXPECT_TRUE(emu->waitForEvent("console: QUILP_TEXT_CFG: Error connect"));
}
