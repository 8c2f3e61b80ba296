// The daemon reading its configuration: at start-up, again on SIGUSR1 (through "-r" and the
// re-read script), and the boot-time start that the configuration can switch off.

#include "support/receiver_root.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace testing_support;

namespace {

const char* const daemonConfig = "/var/etc/quilp_text.cfg";

// The trace lines that contain what, in order, from the text after from on.
std::vector<std::string> linesWith(const std::string& trace, const std::string& what,
                                   size_t from = 0) {
    std::vector<std::string> lines;
    std::istringstream in(trace.substr(from));
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos)
            lines.push_back(line.substr(0, line.find('\r')));
    return lines;
}

bool traced(Process& daemon, const std::string& text, size_t count = 1) {
    return waitUntil([&] { return linesWith(daemon.standardError(), text).size() >= count; },
                     std::chrono::seconds(40));
}

} // namespace

TEST(ConfigReading, StartUpTracesAppliedKeysAndRereadsApplyChangesButNotFirstReadingKeys) {
    ReceiverRoot root;
    root.writeFile("/var/tuxbox/config/enigma/config", "webifport=00001f90\n");
    root.writeFile(daemonConfig, "verbose: 3\n"
                                 "LANGUAGE: deu\n"
                                 "verbose: 4\n"
                                 "colorindex: 12\n"
                                 "pmt2page: 100 888\n"
                                 "pmt2page: 100 777\n"
                                 "delta_y:2\n"
                                 "what: ever\n");
    Process& daemon = root.start("quilp_text", {"-v"});
    ASSERT_TRUE(traced(daemon, "Set from Command line: '-v 2'"));
    EXPECT_EQ(linesWith(daemon.standardError(), "Set from Config"),
              (std::vector<std::string>{
                  "QUILP_TEXT: Set from Config[Line 1]: 'verbose: 3'",
                  "QUILP_TEXT: Set from Config[Line 2]: 'LANGUAGE: deu'",
                  "QUILP_TEXT: Set from Config[Line 5]: 'pmt2page: 100'",
              }));
    // Out of range and unknown, each once; "delta_y:2" is no keyword at all, and stays silent.
    EXPECT_EQ(linesWith(daemon.standardError(), "Error: Config"),
              (std::vector<std::string>{
                  "QUILP_TEXT: Error: Config[Line 3]: 'verbose: 4' not taken: wants a number "
                  "from 0 to 3",
                  "QUILP_TEXT: Error: Config[Line 4]: 'colorindex: 12' not taken: wants a number "
                  "from 0 to 9",
                  "QUILP_TEXT: Error: Config[Line 8]: unknown key 'what:'",
              }));

    // The changed file, through "-r": the new values reach the main loop, the keys of the
    // first reading only are passed over.
    const char* changed = "verbose: 3\n"
                          "language: fra\n"
                          "console: 3\n"
                          "dvb_api: 3\n"
                          "colorindex: 3\n"
                          "delta_y: 2\n"
                          "pmt2page: 100 777\n";
    root.writeFile(daemonConfig, changed);
    Process& reread = root.start("quilp_text", {"-r"});
    EXPECT_EQ(reread.waitExit(), 0);
    ASSERT_TRUE(traced(daemon, "Ypos is changed [2]"));
    std::string trace = daemon.standardError();
    size_t signalled = trace.find("USR1 signal received");
    ASSERT_NE(signalled, std::string::npos);
    EXPECT_EQ(linesWith(trace, "Set from Config", signalled),
              (std::vector<std::string>{
                  "QUILP_TEXT: Set from Config[Line 1]: 'verbose: 3'",
                  "QUILP_TEXT: Set from Config[Line 2]: 'language: fra'",
                  "QUILP_TEXT: Set from Config[Line 5]: 'colorindex: 3'",
                  "QUILP_TEXT: Set from Config[Line 6]: 'delta_y: 2'",
              }));
    EXPECT_EQ(linesWith(trace, "Background/Foreground is changed [0x5001]", signalled).size(), 1u);

    // The same file again, through the re-read script: nothing changes, so the main loop has
    // nothing to hand on.
    root.start("/bin/sh", {root.path("/var/bin/cfg_quilp_text")});
    ASSERT_TRUE(traced(daemon, "Set from Config[Line 6]: 'delta_y: 2'", 2));
    daemon.signal(SIGUSR2);
    EXPECT_EQ(daemon.waitExit(), 0);
    trace = daemon.standardError();
    size_t again = trace.rfind("USR1 signal received");
    EXPECT_GT(again, signalled);
    EXPECT_EQ(linesWith(trace, "Set from Config", again).size(), 4u);
    EXPECT_TRUE(linesWith(trace, "is changed", again).empty());
}

namespace {

const char* const daemonFiles[] = {"/tmp/quilp_text.pid", "/var/bin/kill_quilp_text",
                                   "/var/bin/cfg_quilp_text"};

const char* const usageStart = "quilp_text vers 0.42 (Jul 12 2006)\n";

} // namespace

TEST(ConfigReading, BootScriptStartWithAutostartOffExitsBeforeTheCommandLine) {
    ReceiverRoot root;
    root.writeFile(daemonConfig, "at_boot: off\n");
    Process& boot = root.startFromBootScript("quilp_text", {"-h"});
    EXPECT_EQ(boot.waitExit(), 0);
    EXPECT_EQ(boot.standardOutput(), ""); // "-h" was never looked at
    EXPECT_EQ(boot.standardError(), "");
    for (const char* file : daemonFiles)
        EXPECT_FALSE(root.exists(file)) << file;
}

TEST(ConfigReading, BootScriptStartWithAutostartOnGoesOn) {
    ReceiverRoot root;
    root.writeFile(daemonConfig, "at_boot: on\n");
    Process& boot = root.startFromBootScript("quilp_text", {"-h"});
    EXPECT_EQ(boot.waitExit(), 0);
    EXPECT_EQ(boot.standardOutput().rfind(usageStart, 0), 0u);
}

TEST(ConfigReading, ShellCommandThatReadsTheBootScriptIsNoBootStart) {
    // The shell's own arguments are "sh", "-c" and the command: "rcS" stands only in the third,
    // which is not looked at.
    ReceiverRoot root;
    root.writeFile(daemonConfig, "at_boot: off\n");
    root.writeFile("/etc/init.d/rcS", "\"" + programPath("quilp_text") + "\" -h\nstatus=$?\n");
    Process& shell = root.start("/bin/sh", {"-c", ". " + root.path("/etc/init.d/rcS")});
    EXPECT_EQ(shell.waitExit(), 0);
    EXPECT_EQ(shell.standardOutput().rfind(usageStart, 0), 0u);
}

// Opening a FIFO would wait for a writer, signals unanswered; it is refused at once, at start-up
// and on a re-read, and the daemon runs on what it has.
TEST(ConfigReading, AConfigurationFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    ReceiverRoot root;
    ASSERT_EQ(mkfifo(root.path(daemonConfig).c_str(), 0644), 0);
    Process& daemon = root.start("quilp_text", {"-v"});
    const std::string refused = "Error: Config file is not a regular file: /var/etc/quilp_text.cfg";
    ASSERT_TRUE(traced(daemon, refused));
    ASSERT_TRUE(root.waitForFile("/var/bin/cfg_quilp_text"));
    EXPECT_EQ(root.start("quilp_text", {"-r"}).waitExit(), 0);
    EXPECT_TRUE(traced(daemon, refused, 2));
    daemon.signal(SIGUSR2);
    EXPECT_EQ(daemon.waitExit(), 0);
}
