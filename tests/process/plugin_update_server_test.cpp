// The settings plug-in's version query and About page against the emulator's update server and
// the real daemon running in the emulator.

#include "plugin/about_page.h"
#include "plugin/config.h"
#include "plugin/daemon_process.h"
#include "plugin/version.h"
#include "support/emulator_session.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The full answer the emulator's server sends; the cases below expect the plug-in to return only
// "Latest version 0.43", the text before the exclamation mark.
const char* const answer = "Latest version 0.43! Get it now.";

// The address the emulator published, taken from its log, now in this process's environment.
bool useUpdateServerOf(const EmulatorSession& emulator) {
    if (!emulator.waitForEvent("update server "))
        return false;
    std::string line = emulator.eventLines("update server ").front();
    std::string address = line.substr(line.find("update server ") + 14);
    // Overwrites any value left in the environment; each test unsets it at its end so a later test
    // cannot reach a server that has gone.
    setenv("QUILP_UPDATE_SERVER", address.c_str(), 1);
    return true;
}

// Turns a null result into "(none)", so EXPECT_EQ compares text rather than pointers and a failure
// prints something readable.
std::string text(const char* maybe) {
    return maybe ? maybe : "(none)";
}

} // namespace

TEST(PluginUpdateServer, EveryModeOfTheEmulatorsServer) {
    ReceiverRoot root;
    EmulatorSession::Options options;
    options.arguments = {"--update-answer", answer};
    EmulatorSession emulator(root, options);
    ASSERT_TRUE(emulator.started());
    ASSERT_TRUE(useUpdateServerOf(emulator));
    struct Case {
        const char* mode;
        const char* answer;
    };
    // "normal" comes both first and last, so the final case checks that the server answers again
    // after every failing mode; only "normal" and "slow 300" are expected to give an answer within
    // the 1500 passed to next_version.
    const Case cases[] = {{"normal", "Latest version 0.43"},
                          {"slow 300", "Latest version 0.43"},
                          {"silent", nullptr},
                          {"close", nullptr},
                          {"down", nullptr},
                          {"hang", nullptr},
                          {"normal", "Latest version 0.43"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(emulator.command(std::string("update ") + c.mode), "ok");
        // A fresh object for each case, so nothing from the previous mode carries over.
        version box;
        EXPECT_EQ(
            text(box.next_version("QX7000-S-0x05-1.09-0.42-fra-eng-on", "Meteor::team", 1500)),
            text(c.answer));
    }
    // Each request is logged with its headers.
    EXPECT_TRUE(emulator.waitForEvent("update request GET /quilp_text.php HTTP/1.1"));
    EXPECT_TRUE(emulator.waitForEvent("update header Host: 127.0.0.1"));
    EXPECT_TRUE(emulator.waitForEvent("update header Referer: QX7000-S-0x05-1.09-0.42-fra-eng-on"));
    EXPECT_TRUE(emulator.waitForEvent("update header User-Agent: Meteor::team"));
    // The event expected from the modes that close the connection without answering.
    EXPECT_TRUE(emulator.waitForEvent("update: connection closed without an answer"));
    unsetenv("QUILP_UPDATE_SERVER");
}

TEST(PluginUpdateServer, TheEmulatorsProgramsAskItsServerWhichIsDownUnlessAsked) {
    ReceiverRoot root;
    EmulatorSession::Options options;
    options.command = {"/bin/sh", "-c", "echo server=$QUILP_UPDATE_SERVER"};
    EmulatorSession emulator(root, options);
    ASSERT_TRUE(emulator.started());
    ASSERT_TRUE(useUpdateServerOf(emulator));
    // The shell command run inside the emulator must see the same address this process read from
    // the log.
    EXPECT_TRUE(emulator.waitForEvent("command: server=" +
                                      std::string(std::getenv("QUILP_UPDATE_SERVER"))));
    version box;
    // Without --update-answer the server is down: no answer comes back, and no request reaches the
    // log.
    EXPECT_EQ(box.next_version("r", "a", 1500), nullptr);
    EXPECT_EQ(emulator.eventLines("update request").size(), 0u);
    unsetenv("QUILP_UPDATE_SERVER");
}

TEST(PluginUpdateServer, TheAboutPageOfARunningDaemon) {
    ReceiverRoot root;
    ASSERT_EQ(symlink(programPath("quilp_text").c_str(), root.path("/var/bin/quilp_text").c_str()),
              0);
    EmulatorSession::Options options;
    options.arguments = {"--update-answer", answer};
    options.command = {"quilp_text", "-v"};
    EmulatorSession emulator(root, options);
    ASSERT_TRUE(emulator.started());
    ASSERT_TRUE(useUpdateServerOf(emulator));
    // The daemon's configuration file appears once the daemon is up, so daemon_running is only
    // asked after that.
    ASSERT_TRUE(root.waitForFile("/var/bin/cfg_quilp_text"));
    ASSERT_TRUE(daemon_running());

    char program[PATH_MAX];
    ASSERT_NE(find_daemon_program(program, sizeof program), nullptr);
    config settings;
    version box;
    AboutPage page;
    page.collect(program, settings, box, answerBudgetMs);

    EXPECT_STREQ(page.line(0), "Current: vers 0.42 (Jul 12 2006)");
    EXPECT_STREQ(page.line(1), "Latest version 0.43");
    int last = aboutLineCount - 1;
    while (last > 0 && !page.line(last))
        --last;
    // At least 6, so that the loop below has at least one report line from index 3 on and never
    // reads a null line.
    ASSERT_GE(last, 6);
    EXPECT_STREQ(page.line(last), contactLine);
    EXPECT_STREQ(page.line(last - 1), "Please send TRs (trouble reports) to:");
    EXPECT_EQ(page.line(last - 2), nullptr);
    // The daemon's report, without its PMT line.
    bool justNow = false;
    for (int i = 3; i < last - 2; ++i) {
        justNow = justNow || std::strcmp(page.line(i), " JUST NOW:") == 0;
        EXPECT_NE(std::strncmp(page.line(i), "** ", 3), 0) << page.line(i);
    }
    EXPECT_TRUE(justNow);
    // The daemon is the plug-in's own version: five fields, the stored values last.
    EXPECT_TRUE(emulator.waitForEvent(
        "update header Referer: <DMxxxx>-<nim>-<rev>-<vers>-0.42-swe-eng-off"));
    EXPECT_TRUE(emulator.waitForEvent("update header User-Agent: <comment>::<creator>"));
    unsetenv("QUILP_UPDATE_SERVER");
}
