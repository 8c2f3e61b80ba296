// The daemon as a process: its command line, its files, the single-instance rule and the way it
// ends, each checked on the real program in a temporary receiver root.

#include "support/receiver_root.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// The usage text that -h must print byte for byte on standard output, and that a refused command
// line must print on standard error after its reason line; it has the twelve lines the help test's
// name counts.
const char* const usageText = "quilp_text vers 0.42 (Jul 12 2006)\n"
                              " usage: quilp_text [options]\n"
                              "    options can be:\n"
                              "  -h       : this help\n"
                              "  -f       : start as a forground job\n"
                              "  -b       : start as a background job (default)\n"
                              "  -k       : will stop executing quilp_text\n"
                              "  -r       : will reread some parameters in the configfile\n"
                              "  -d <num> : trace level [0-3]\n"
                              "  -l <lang>: set language\n"
                              "  -v       : set output to stdout instead of console\n"
                              "            (will force forground)\n";

// The five files checked after each ending. Every end through USR2, INT, TERM, HUP or a fatal
// signal must remove all of them, including the ones the test itself creates.
const char* const daemonFiles[] = {"/var/bin/cfg_quilp_text", "/tmp/quilp_text.status",
                                   "/tmp/suspend_quilp_text", "/var/bin/kill_quilp_text",
                                   "/tmp/quilp_text.pid"};

// Builds the expected body of a kill or reread script: the shebang, then command and pid on one
// line, then the trailer. For example, ("kill -USR2", 1234) gives "#! /bin/sh\nkill -USR2 1234\n#
// created by  quilp_text version 0.42\n", with the double space kept.
std::string expectedScript(const char* command, pid_t pid) {
    return std::string("#! /bin/sh\n") + command + " " + std::to_string(pid) +
           "\n# created by  quilp_text version 0.42\n";
}

// Starts a foreground daemon tracing to standard error and waits until it has written its files.
Process& startForeground(ReceiverRoot& root, std::vector<std::string> options = {}) {
    // "-v" goes first so the trace lands on the process's standard error and the foreground is
    // forced. The started process is then the daemon itself, and the caller's options, such as "-d
    // 3", still follow it.
    options.insert(options.begin(), "-v");
    Process& daemon = root.start("quilp_text", options);
    // The reread script is taken as the sign that start-up has written its files. On a timeout the
    // failure is recorded but the process is still returned, so the caller goes on.
    EXPECT_TRUE(root.waitForFile("/var/bin/cfg_quilp_text"));
    return daemon;
}

} // namespace

TEST(DaemonCommandLine, HelpPrintsTheTwelveUsageLinesAndExitsZero) {
    ReceiverRoot root;
    Process& help = root.start("quilp_text", {"-h"});
    EXPECT_EQ(help.waitExit(), 0);
    EXPECT_EQ(help.standardOutput(), usageText);
    EXPECT_EQ(help.standardError(), ""); // the queued start-up line is dropped
    // -h ends before start-up writes anything, so no pid file may exist.
    EXPECT_FALSE(root.exists("/tmp/quilp_text.pid"));
}

// A pid file or kill script left behind names a pid that may belong to anything by now.
TEST(DaemonCommandLine, StopAndRereadWithoutARunningCopySaySoAndExitOne) {
    ReceiverRoot root;
    // A live process unrelated to the daemon. A pid file naming it must not count as a running
    // copy, and -k or -r must not signal it.
    Process& unrelated = root.start("/bin/sleep", {"60"});
    // The first round runs with no daemon files at all. The second runs with a pid file naming the
    // sleep.
    for (bool stalePidFile : {false, true}) {
        if (stalePidFile)
            root.writeFile("/tmp/quilp_text.pid",
                           "Pid: " + std::to_string(unrelated.pid()) + " Time: 1\n");
        for (const char* option : {"-k", "-r"}) {
            SCOPED_TRACE(std::string(option) + (stalePidFile ? " with a stale pid file" : ""));
            Process& command = root.start("quilp_text", {option});
            EXPECT_EQ(command.waitExit(), 1);
            EXPECT_EQ(command.standardError(), "No copy of quilp_text is running\n");
            EXPECT_TRUE(unrelated.running()); // not sent SIGUSR2 or SIGUSR1
        }
    }
}

// Refused before anything starts: the usage on standard error, no files, a non-zero status.
TEST(DaemonCommandLine, BadOptionsPrintTheUsageAndEndBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> options;
        const char* why; // the line before the usage ("" for getopt's own)
    } cases[] = {
        {{"-d", "abc"}, "quilp_text: the trace level is a number from 0 to 3: 'abc'\n"},
        {{"-d", "-1"}, "quilp_text: the trace level is a number from 0 to 3: '-1'\n"},
        {{"-d", "9"}, "quilp_text: the trace level is a number from 0 to 3: '9'\n"},
        {{"-d", "2x"}, "quilp_text: the trace level is a number from 0 to 3: '2x'\n"},
        {{"-l", "francais"}, "quilp_text: the language is a three-letter code such as fra: "
                             "'francais'\n"},
        {{"-l", "FRA"}, "quilp_text: the language is a three-letter code such as fra: 'FRA'\n"},
        {{"-x"}, "quilp_text: invalid option -- 'x'\n"},
        {{"-d"}, "quilp_text: option requires an argument -- 'd'\n"},
        {{"-f", "extra"}, "quilp_text: quilp_text takes no arguments besides its options: "
                          "'extra'\n"},
        // A bad value further on stops the whole command line, "-k" included.
        {{"-k", "-d", "7"}, "quilp_text: the trace level is a number from 0 to 3: '7'\n"},
    };
    ReceiverRoot root;
    // A daemon runs through every refused command line. This shows they neither end it nor take
    // its place; the last case, with -k, would otherwise stop it.
    Process& running = startForeground(root);
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& o : c.options)
            shown += o + " ";
        SCOPED_TRACE(shown);
        Process& daemon = root.start("quilp_text", c.options);
        // Status 64 for every refusal, whether getopt or the daemon's own checks of -d, -l and
        // extra arguments reject it.
        EXPECT_EQ(daemon.waitExit(), 64);
        EXPECT_EQ(daemon.standardError(), c.why + std::string(usageText));
        EXPECT_EQ(daemon.standardOutput(), "");
    }
    EXPECT_TRUE(running.running());
    EXPECT_EQ(root.daemonPid(), running.pid());
}

TEST(DaemonCommandLine, ARootThatIsNotAFolderIsRefusedByName) {
    ReceiverRoot root;
    root.writeFile("/plain-file", "");
    // A path that does not exist and a path that is a plain file are both refused with status 78.
    // The message names the path exactly as given.
    for (std::string missing : {root.folder() + "/no-such-folder", root.path("/plain-file")}) {
        Process& daemon = root.start("quilp_text", {"-v"}, {"QUILP_ROOT=" + missing});
        EXPECT_EQ(daemon.waitExit(), 78);
        EXPECT_EQ(daemon.standardError(),
                  "quilp_text: QUILP_ROOT names '" + missing + "', which is not a folder\n");
    }
}

TEST(DaemonCommandLine, OptionsAreTracedInTheOrderGiven) {
    ReceiverRoot root;
    // Both -l values are traced, not only the last. -f is traced as 'background 0' and -v as '-v
    // 2'.
    Process& daemon =
        root.start("quilp_text", {"-d", "2", "-l", "deu", "-l", "fra", "-f", "-v"});
    const char* const expected[] = {
        "QUILP_TEXT: Set from Command line: '-d 2'\r\n",
        "QUILP_TEXT: Set from Command line: '-l deu'\r\n",
        "QUILP_TEXT: Set from Command line: '-l fra'\r\n",
        "QUILP_TEXT: Set from Command line: 'background 0'\r\n",
        "QUILP_TEXT: Set from Command line: '-v 2'\r\n",
    };
    // Queued lines come out one per pass of the main loop.
    ASSERT_TRUE(
        waitUntil([&] { return daemon.standardError().find(expected[4]) != std::string::npos; }));
    // The trace is read once, after the last expected line has appeared, so all five positions
    // come from the same text. Each line must sit at or after the previous one.
    std::string trace = daemon.standardError();
    size_t previous = 0;
    for (const char* line : expected) {
        size_t at = trace.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_GE(at, previous) << line;
        previous = at;
    }
    // With -f and -v nothing forks, so the pid file names the process the test started.
    EXPECT_EQ(root.daemonPid(), daemon.pid()); // -f: no fork
}

TEST(DaemonFiles, ForegroundStartWritesPidFileAndScriptsAndSigusr2RemovesAllFiles) {
    ReceiverRoot root;
    Process& daemon = startForeground(root, {"-d", "3"});
    // Waiting for the trailer text, not just the file, ensures the script is whole before its
    // content is compared.
    ASSERT_TRUE(root.waitForText("/var/bin/cfg_quilp_text", "created by"));
    ASSERT_TRUE(waitUntil([&] {
        return daemon.standardError().find("QUILP_TEXT: Start:  quilp_text version 0.42\r\n") !=
               std::string::npos;
    }));

    int pid = 0, stamp = 0;
    // The pid file holds "Pid: <pid> Time: <seconds>\n". Both fields must parse, and the stamp
    // must be within five seconds of now.
    ASSERT_EQ(std::sscanf(root.readFile("/tmp/quilp_text.pid").c_str(), "Pid: %d Time: %d\n", &pid,
                          &stamp),
              2);
    EXPECT_EQ(pid, daemon.pid());
    EXPECT_NEAR(stamp, time(nullptr), 5);
    EXPECT_EQ(root.readFile("/tmp/quilp_text.pid").back(), '\n');

    struct Script {
        const char* path;
        const char* command;
    };
    for (Script s : {Script{"/var/bin/kill_quilp_text", "kill -USR2"},
                     Script{"/var/bin/cfg_quilp_text", "kill -USR1"}}) {
        EXPECT_EQ(root.readFile(s.path), expectedScript(s.command, daemon.pid())) << s.path;
        struct stat info;
        ASSERT_EQ(stat(root.path(s.path).c_str(), &info), 0);
        // 04755 is set-user-ID plus rwxr-xr-x. The mask drops the file-type bits that st_mode also
        // carries.
        EXPECT_EQ(info.st_mode & 07777, 04755u) << s.path;
    }

    // Files the daemon did not write itself must go too: a suspend marker and an old status file
    // are created just before the signal.
    root.writeFile("/tmp/suspend_quilp_text", "");
    root.writeFile("/tmp/quilp_text.status", "old");
    daemon.signal(SIGUSR2);
    EXPECT_EQ(daemon.waitExit(), 0);
    for (const char* file : daemonFiles)
        EXPECT_FALSE(root.exists(file)) << file;
    EXPECT_NE(daemon.standardError().find("QUILP_TEXT: Somebody want me to die\r\n"),
              std::string::npos);
}

// A receiver's shutdown sends SIGTERM to every process; a closing terminal sends SIGHUP.
TEST(DaemonFiles, SigintSigtermAndSighupEndTheDaemonLikeSigusr2) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        // A fresh root per signal, so files one round leaves cannot hide or cause a failure in the
        // next.
        ReceiverRoot root;
        Process& daemon = startForeground(root, {"-d", "3"});
        root.writeFile("/tmp/suspend_quilp_text", "");
        daemon.signal(signalNumber);
        EXPECT_EQ(daemon.waitExit(), 0);
        for (const char* file : daemonFiles)
            EXPECT_FALSE(root.exists(file)) << file;
        EXPECT_NE(daemon.standardError().find("QUILP_TEXT: Somebody want me to die\r\n"),
                  std::string::npos);
    }
}

TEST(DaemonFiles, FatalSignalTracesCoreDumpAndCleansUpWithoutTheDyingLine) {
    ReceiverRoot root;
    Process& daemon = startForeground(root, {"-d", "3"});
    // SIGSEGV sent from outside. The exit status is still 0 and the files go, but the trace shows
    // "FATAL: Core dump" instead of the line the ending signals give.
    daemon.signal(SIGSEGV);
    EXPECT_EQ(daemon.waitExit(), 0);
    std::string trace = daemon.standardError();
    EXPECT_NE(trace.find("QUILP_TEXT: FATAL: Core dump\r\n"), std::string::npos);
    EXPECT_EQ(trace.find("Somebody want me to die"), std::string::npos);
    for (const char* file : daemonFiles)
        EXPECT_FALSE(root.exists(file)) << file;
}

TEST(DaemonFiles, UnwritableScriptFolderIsTracedAndStartUpGoesOn) {
    ReceiverRoot root;
    // Without /var/bin neither script can be created. The pid file in /tmp is still written, and
    // the daemon keeps running after tracing both failures.
    ASSERT_EQ(rmdir(root.path("/var/bin").c_str()), 0);
    Process& daemon = root.start("quilp_text", {"-v"});
    ASSERT_TRUE(root.waitForFile("/tmp/quilp_text.pid"));
    ASSERT_TRUE(waitUntil([&] {
        return daemon.standardError().find("Cannot create the tmpfile '/var/bin/cfg_quilp_text'") !=
               std::string::npos;
    }));
    EXPECT_NE(daemon.standardError().find("Cannot create the tmpfile '/var/bin/kill_quilp_text'"),
              std::string::npos);
    EXPECT_TRUE(daemon.running());
}

TEST(SingleInstance, SecondCopyFoundThroughThePidFileExitsOne) {
    ReceiverRoot root;
    startForeground(root);
    Process& second = root.start("quilp_text", {"-v"});
    EXPECT_EQ(second.waitExit(), 1);
    EXPECT_NE(second.standardError().find("QUILP_TEXT: One copy of quilp_text already running\r\n"),
              std::string::npos);
}

TEST(SingleInstance, SecondCopyFoundThroughTheKillScriptExitsSeventySix) {
    ReceiverRoot root;
    startForeground(root);
    // With the pid file gone, only the kill script reveals the first copy. That check ends with 76
    // and a line ending in " !!", which tells it apart from the pid-file check's 1.
    ASSERT_EQ(unlink(root.path("/tmp/quilp_text.pid").c_str()), 0);
    Process& second = root.start("quilp_text", {"-v"});
    EXPECT_EQ(second.waitExit(), 76);
    EXPECT_NE(
        second.standardError().find("QUILP_TEXT: One copy of quilp_text already running !!\r\n"),
        std::string::npos);
}

TEST(SingleInstance, FilesLeftByAKilledDaemonDoNotStopANewStart) {
    ReceiverRoot root;
    Process& first = startForeground(root);
    first.signal(SIGKILL);
    // Reaping the killed daemon leaves its pid file and scripts behind, naming a pid with no
    // process.
    first.waitExit();
    ASSERT_TRUE(root.exists("/tmp/quilp_text.pid"));

    Process& second = root.start("quilp_text", {"-v"});
    ASSERT_TRUE(waitUntil([&] { return root.daemonPid() == second.pid(); }));
    // The new copy rewrites the kill script with its own pid, not the stale one.
    ASSERT_TRUE(root.waitForText("/var/bin/kill_quilp_text", std::to_string(second.pid())));
    EXPECT_TRUE(second.running());
}

// Boot sequences hand out the same pids every time: after a reboot the pid in a file left
// behind may belong to another program, or to a copy killed a moment ago
// whose parent has not reaped it yet. None of them is a running copy.
TEST(SingleInstance, AFileNamingAnotherProgramOrAZombieDoesNotStopANewStart) {
    struct Case {
        const char* what;
        const char* file;
        std::string (*content)(pid_t pid);
    } files[] = {
        {"the pid file", "/tmp/quilp_text.pid",
         [](pid_t pid) { return "Pid: " + std::to_string(pid) + " Time: 1\n"; }},
        {"the kill script", "/var/bin/kill_quilp_text",
         [](pid_t pid) { return expectedScript("kill -USR2", pid); }},
    };
    for (const Case& c : files) {
        ReceiverRoot root;
        Process& unrelated = root.start("/bin/sleep", {"60"});
        Process& killed = startForeground(root);
        // Not waited for, so it stays a zombie. The state field after the command name's closing
        // parenthesis in /proc/<pid>/stat reads Z.
        killed.signal(SIGKILL); // and left unreaped: a zombie
        ASSERT_TRUE(waitUntil([&] {
            std::string stat = readWholeFile("/proc/" + std::to_string(killed.pid()) + "/stat");
            return stat.find(") Z ") != std::string::npos;
        }));
        // Each file is tried twice in the same root: naming the live sleep, then naming the
        // zombie.
        for (pid_t named : {unrelated.pid(), killed.pid()}) {
            SCOPED_TRACE(std::string(c.what) + (named == killed.pid() ? ", a zombie" : ", sleep"));
            root.writeFile(c.file, c.content(named));
            // When the kill script is under test, the pid file is removed so that only the kill
            // script can name the old pid.
            if (std::string(c.file) != "/tmp/quilp_text.pid")
                unlink(root.path("/tmp/quilp_text.pid").c_str());
            Process& daemon = startForeground(root);
            EXPECT_TRUE(waitUntil([&] { return root.daemonPid() == daemon.pid(); }));
            EXPECT_TRUE(daemon.running());
            // Ending each copy with USR2 removes its files, so the next round starts from only the
            // file the test writes.
            daemon.signal(SIGUSR2);
            EXPECT_EQ(daemon.waitExit(), 0);
        }
        EXPECT_TRUE(unrelated.running());
    }
}

TEST(SingleInstance, StopOptionEndsTheRunningCopy) {
    ReceiverRoot root;
    Process& daemon = startForeground(root);
    // -k finds the running copy through its files and ends it. Both exit 0, and the pid file is
    // gone.
    Process& stop = root.start("quilp_text", {"-k"});
    EXPECT_EQ(daemon.waitExit(), 0);
    EXPECT_EQ(stop.waitExit(), 0);
    EXPECT_FALSE(root.exists("/tmp/quilp_text.pid"));
}

TEST(Background, PlainStartForksAndTracesToTheSerialConsole) {
    ReceiverRoot root;
    // No options means background: the started process forks and exits 0, and the daemon is the
    // child.
    Process& parent = root.start("quilp_text", {});
    EXPECT_EQ(parent.waitExit(), 0);
    ASSERT_TRUE(root.waitForFile("/var/bin/cfg_quilp_text"));
    pid_t child = root.daemonPid();
    EXPECT_NE(child, parent.pid());
    EXPECT_EQ(kill(child, 0), 0);
    // A background daemon traces to /dev/tts/0 inside the root, and the parent writes nothing to
    // standard error.
    EXPECT_TRUE(root.waitForText("/dev/tts/0", "QUILP_TEXT: Start:  quilp_text version 0.42\r\n"));
    EXPECT_EQ(parent.standardError(), "");
    EXPECT_EQ(root.readFile("/var/bin/kill_quilp_text"), expectedScript("kill -USR2", child));

    kill(child, SIGUSR2);
    // The child is not the test's own child, so it is polled with signal 0 until it no longer
    // exists.
    EXPECT_TRUE(waitUntil([&] { return kill(child, 0) != 0; }));
    EXPECT_FALSE(root.exists("/tmp/quilp_text.pid"));
}

TEST(Background, VerboseThenBackgroundForksAndForcesTheSerialConsole) {
    ReceiverRoot root;
    // Order decides. -v then -b forks and forces the trace to the console, while -b then -v stays
    // in the foreground, as the next test checks.
    Process& parent = root.start("quilp_text", {"-v", "-b"});
    EXPECT_EQ(parent.waitExit(), 0);
    ASSERT_TRUE(root.waitForText("/dev/tts/0", "QUILP_TEXT: Output is forced from console\r\n"));
    EXPECT_NE(root.daemonPid(), parent.pid());
}

TEST(Background, BackgroundThenVerboseStaysInTheForeground) {
    ReceiverRoot root;
    Process& daemon = root.start("quilp_text", {"-b", "-v"});
    ASSERT_TRUE(root.waitForFile("/tmp/quilp_text.pid"));
    EXPECT_EQ(root.daemonPid(), daemon.pid());
    EXPECT_TRUE(daemon.running());
}
