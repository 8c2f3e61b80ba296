// The daemon inside the receiver emulator, playing the French recording: it learns the PMT PID
// from the web interface, reads that PMT from the demultiplexer, follows a zap, switches the audio
// and falls back to authorized requests.

#include "support/receiver_root.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

int countOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

class ServiceTracking : public ::testing::Test {
  protected:
    // Starts the emulator with the daemon in the foreground, tracing everything to the console.
    void start(const std::vector<std::string>& emulatorOptions, const std::string& config = "") {
        root.writeFile("/var/etc/quilp_text.cfg", "verbose: 3\n" + config);
        std::vector<std::string> arguments{"--root", root.folder(), "--log", log()};
        arguments.insert(arguments.end(), emulatorOptions.begin(), emulatorOptions.end());
        if (std::find(arguments.begin(), arguments.end(), "--channel") == arguments.end())
            arguments.insert(arguments.end(), {"--channel", recording});
        arguments.insert(arguments.end(), {"--", "quilp_text", "-f"});
        root.start(programPath("quilp_emu"), arguments);
    }
    std::string log() const { return root.folder() + "/emu.log"; }
    std::string events() const { return readWholeFile(log()); }
    bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout) {
        return waitUntil(condition, timeout);
    }
    bool consoleHas(const std::string& text,
                    std::chrono::seconds timeout = std::chrono::seconds(10)) {
        return eventually([&] { return root.serialConsole().find(text) != std::string::npos; },
                          timeout);
    }
    // One command through the emulator's control socket; its answer line.
    std::string control(const std::string& command) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = root.folder() + "/.emu/control";
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string line = command + "\n";
            if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
                char c;
                while (read(fd, &c, 1) == 1 && c != '\n')
                    answer += c;
            }
        }
        close(fd);
        return answer;
    }

    ReceiverRoot root;
    const std::string recording = dataPath("fr-teletext-889.ts");
};

} // namespace

TEST_F(ServiceTracking, TheRecordingsPmtIsReadAndSummarised) {
    start({});
    ASSERT_TRUE(consoleHas("PMT id changed [0xffffffff -> 0xa0]")) << root.serialConsole();
    ASSERT_TRUE(consoleHas("   TeleText stream [0x042c]")) << root.serialConsole();
    EXPECT_TRUE(consoleHas("PMT revision changed -1 -> 2"));
    // The first PMT is no change to announce, and nothing else is set up on the demultiplexer.
    EXPECT_EQ(root.serialConsole().find("PMT frame is updated"), std::string::npos);
    EXPECT_EQ(root.serialConsole().find("SCAN_PMT"), std::string::npos);
}

TEST_F(ServiceTracking, StatusReportListsTheSubtitleLanguageAndThePmt) {
    start({});
    ASSERT_TRUE(consoleHas("   TeleText stream [0x042c]"));
    // The summary is published right after its trace line: ask until the report shows it.
    std::string status;
    ASSERT_TRUE(eventually(
        [&] {
            std::remove(root.path("/tmp/quilp_text.status").c_str());
            kill(root.daemonPid(), SIGCHLD);
            // The report appears whole (written aside and renamed), its PMT line last.
            if (!root.waitForText("/tmp/quilp_text.status", "** PMT:"))
                return false;
            status = root.readFile("/tmp/quilp_text.status");
            return status.find("Teletext subtitle available:\n fra\n") == 0;
        },
        std::chrono::seconds(10)))
        << status;
    EXPECT_NE(status.find("** PMT: 160\n"), std::string::npos) << status;
}

TEST_F(ServiceTracking, AudioIsSwitchedToThePreferredLanguage) {
    start({}, "audio_change: on\naudio_language: eng\n");
    ASSERT_TRUE(eventually([&] { return events().find("web setAudio ") != std::string::npos; },
                           std::chrono::seconds(12)))
        << events();
    EXPECT_NE(events().find("web setAudio audio=0x0426&language=0x0426&channel=1"),
              std::string::npos)
        << events();
    EXPECT_TRUE(consoleHas("Setting AUDIO to eng"));
}

TEST_F(ServiceTracking, AFirstRefusalSwitchesToAuthorizedRequests) {
    start({"--web-auth", "sljm:lqatobpj"});
    ASSERT_TRUE(consoleHas("   TeleText stream [0x042c]", std::chrono::seconds(15)))
        << root.serialConsole();
    std::string console = root.serialConsole();
    EXPECT_EQ(countOf(console, "The HTTP server is using authorized mode"), 1);
    EXPECT_EQ(countOf(events(), "web GET /cgi-bin/getPMT -> 401"), 1);
    EXPECT_EQ(console.find("FATAL"), std::string::npos);
}

TEST_F(ServiceTracking, AWrongCredentialShowsTheErrorOnce) {
    start({"--web-auth", "someone:else"});
    // The plain request, then two refused authorized ones.
    ASSERT_TRUE(eventually(
        [&] { return countOf(root.serialConsole(), "Cannot Authorize HTTP Server") >= 3; },
        std::chrono::seconds(20)))
        << root.serialConsole();
    EXPECT_EQ(countOf(root.serialConsole(), "FATAL: HTTP authentication"), 1);
    EXPECT_EQ(countOf(root.serialConsole(), "The HTTP server is using authorized mode"), 1);
}

TEST_F(ServiceTracking, AZapToAnotherChannelIsFollowed) {
    start({"--channel", recording, "--channel", recording + "@0x1a0"});
    ASSERT_TRUE(consoleHas("   TeleText stream [0x042c]")) << root.serialConsole();
    ASSERT_EQ(control("zap 2"), "ok");
    ASSERT_TRUE(consoleHas("PMT frame is updated [differ: 1]")) << root.serialConsole();
    std::string console = root.serialConsole();
    EXPECT_NE(console.find("PMT id changed [0xa0 -> 0x1a0]"), std::string::npos);
    // The same PMT under another PID has the same version: the PID change still has it parsed.
    EXPECT_EQ(countOf(console, "PMT revision changed -1 -> 2"), 2);
}
