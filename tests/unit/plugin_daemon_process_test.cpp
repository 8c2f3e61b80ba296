// How the plug-in finds, tests and runs the daemon: the program path and its fallback, the pid
// file test, the suspend marker and shell commands on paths with awkward characters.

#include "plugin/daemon_process.h"
#include "support/rooted_fixture.h"

#include <climits>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

using PluginDaemonProcessTest = RootedFixture;

} // namespace

// Each case lays out both candidate programs, either missing (mode 0) or written with the given
// mode. It then expects find_daemon_program to name the /var/bin one only when it exists and is
// executable, else the /bin one, else nothing. The expected name is the receiver path placed under
// the fixture root, and "none" compares as an empty string.
TEST_F(PluginDaemonProcessTest, TheProgramAndItsFallback) {
    struct Case {
        const char* name;
        int varBinMode; // 0: missing
        int binMode;
        const char* found; // receiver path, null: none
    };
    // The third case shows that existence alone is not enough: a 0644 file in /var/bin is passed
    // over for the executable one in /bin.
    const Case cases[] = {{"/var/bin first", 0755, 0755, "/var/bin/quilp_text"},
                          {"/bin when /var/bin has none", 0, 0755, "/bin/quilp_text"},
                          {"/bin when /var/bin's is not executable", 0644, 0755, "/bin/quilp_text"},
                          {"neither", 0644, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [path, mode] : {std::pair{"/var/bin/quilp_text", c.varBinMode},
                                  std::pair{"/bin/quilp_text", c.binMode}}) {
            // Both files are removed before each case so that a file from the previous case cannot
            // decide this one; the result of unlink on a missing file is ignored.
            unlink(root.path(path).c_str());
            if (mode) {
                root.writeFile(path, "#!/bin/sh\n");
                // chmod sets the case's mode exactly, so 0644 gives a file that exists but cannot
                // be executed.
                chmod(root.path(path).c_str(), static_cast<mode_t>(mode));
            }
        }
        char program[PATH_MAX];
        const char* found = find_daemon_program(program, sizeof program);
        EXPECT_EQ(found ? std::string(found) : "", c.found ? root.path(c.found) : "");
    }
}

TEST_F(PluginDaemonProcessTest, RunningMeansThePidFileNamesALiveProcess) {
    // A child that exits at once and has been reaped leaves a pid that no live process holds, for
    // the third case.
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    struct Case {
        std::string pidFile; // empty: none
        bool running;
    };
    // Only a file with both the Pid and the Time field, naming this live test process, counts as
    // running. A missing Time field, a pid of 0 or -1, the reaped pid or unparsable text all count
    // as not running.
    const Case cases[] = {{"", false},
                          {"Pid: " + std::to_string(getpid()) + " Time: 1152700000\n", true},
                          {"Pid: " + std::to_string(ended) + " Time: 1152700000\n", false},
                          {"Pid: " + std::to_string(getpid()) + "\n", false},
                          {"Pid: 0 Time: 1\n", false},
                          {"Pid: -1 Time: 1\n", false},
                          {"garbage\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pidFile);
        unlink(root.path("/tmp/quilp_text.pid").c_str());
        if (!c.pidFile.empty())
            root.writeFile("/tmp/quilp_text.pid", c.pidFile);
        EXPECT_EQ(daemon_running(), c.running);
    }
}

TEST_F(PluginDaemonProcessTest, SuspendMarker) {
    EXPECT_TRUE(create_suspend_marker());
    EXPECT_TRUE(root.exists("/tmp/suspend_quilp_text"));
    remove_suspend_marker();
    EXPECT_FALSE(root.exists("/tmp/suspend_quilp_text"));
    // With the /tmp folder itself gone, create_suspend_marker has nowhere to write the marker and
    // must report failure.
    rmdir(root.path("/tmp").c_str());
    EXPECT_FALSE(create_suspend_marker());
}

TEST_F(PluginDaemonProcessTest, ProgramsInFoldersWithBlanksAndQuotesRun) {
    // The folder name holds a single quote, double quotes, a dollar variable and backticks, so the
    // command built for it must quote the path so that the shell takes none of them as syntax.
    std::string folder = root.folder() + "/it's a \"root\" $HOME `x`";
    mkdir(folder.c_str(), 0755);
    std::string program = folder + "/daemon";
    // writeFile takes a path under the root, so the root's own folder is cut off the front of the
    // absolute program path.
    root.writeFile(program.substr(root.folder().size()),
                   "#!/bin/sh\necho \"ran $1\" > \"$(dirname \"$0\")/out\"\n");
    chmod(program.c_str(), 0755);
    EXPECT_EQ(run_program(program.c_str(), "-k"), 0);
    EXPECT_EQ(readWholeFile(folder + "/out"), "ran -k\n");
    char command[16];
    // A 16-byte buffer cannot hold the quoted command, and shell_command is expected to report
    // that rather than hand back a cut command.
    EXPECT_FALSE(shell_command(command, sizeof command, program.c_str(), "-h"));
}
