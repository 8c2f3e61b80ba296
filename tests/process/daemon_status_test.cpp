// The status report the settings plug-in asks for with SIGCHLD, on the real program.

#include "support/receiver_root.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>

using namespace testing_support;

TEST(DaemonStatus, SigchldWritesTheJustNowBlockWithTheUptime) {
    ReceiverRoot root;
    Process& daemon = root.start("quilp_text", {"-v"});
    ASSERT_TRUE(root.waitForFile("/var/bin/cfg_quilp_text"));
    daemon.signal(SIGCHLD);
    ASSERT_TRUE(root.waitForText("/tmp/quilp_text.status", "channel up"));
    std::string report = root.readFile("/tmp/quilp_text.status");
    // Before any programme is followed, the report says so instead of an age.
    EXPECT_TRUE(std::regex_match(report, std::regex("No Teletext available\n JUST NOW:\nuptime: "
                                                    "[0-9]+ s,  channel up: not yet\n"
                                                    "\\*\\* PMT: -1\n")))
        << report;
    daemon.signal(SIGUSR2);
    EXPECT_EQ(daemon.waitExit(), 0);
    EXPECT_FALSE(root.exists("/tmp/quilp_text.status"));
}
