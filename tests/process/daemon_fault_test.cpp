// A real memory fault on one of the daemon's worker threads, whatever that thread holds, ends the
// daemon as the fatal signal does: "Core dump" on the picture and in the trace, its five files
// removed, exit status 0, and nothing in the way of a new start. The faults come from a test build
// of the daemon with a trap in it (tests/programs/fault_trap.cpp).

#include "support/emulator_session.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testing_support;

namespace {

const char* const daemonFiles[] = {"/var/bin/cfg_quilp_text", "/tmp/quilp_text.status",
                                   "/tmp/suspend_quilp_text", "/var/bin/kill_quilp_text",
                                   "/tmp/quilp_text.pid"};

} // namespace

TEST(DaemonFault, AFaultOnAWorkerThreadIsReportedTheFilesGoAndTheDaemonEnds) {
    struct Case {
        const char* trap;
        const char* thread;
        bool fromSignalHandler; // the trap makes the thread fault in a handler of its own
    } cases[] = {
        {"delay", "[DELAY], drawing a subtitle row while it holds the screen lock", false},
        {"delay-again", "[DELAY], and again on the way out, clearing that row", false},
        {"decode", "[DECODE], waiting for the teletext stream", true},
        {"font", "[FONT], waiting to open its font file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer runs signal handlers late, at points of its own, where a fault in
        // one kills the process before the daemon's handler sees it.
        if (c.fromSignalHandler)
            continue;
#endif
        ReceiverRoot root;
        const std::string config = "verbose: 3\nlanguage: fra\n";
        root.writeFile("/var/etc/quilp_text.cfg", config);
        // The font file is a FIFO that nobody writes: the font thread waits in its open.
        if (std::string(c.trap) == "font") {
            root.writeFile("/var/etc/quilp_text.cfg", config + "fontfile: /tmp/font\n");
            ASSERT_EQ(mkfifo(root.path("/tmp/font").c_str(), 0600), 0);
        }
        setenv("QUILP_FAULT_TRAP", c.trap, 1);
        // After a fault the daemon ends without joining its threads, on purpose: under the thread
        // sanitizer that would otherwise be reported, and change its exit status.
        const char* sanitizerOptions = std::getenv("TSAN_OPTIONS");
        std::string saved = sanitizerOptions ? sanitizerOptions : "";
        setenv("TSAN_OPTIONS", (saved + " report_thread_leaks=0").c_str(), 1);
        EmulatorSession::Options options;
        options.command = {"quilp_text_fault_trap", "-v"};
        EmulatorSession emu(root, options);
        unsetenv("QUILP_FAULT_TRAP");
        if (sanitizerOptions)
            setenv("TSAN_OPTIONS", saved.c_str(), 1);
        else
            unsetenv("TSAN_OPTIONS");
        ASSERT_TRUE(emu.started());

        auto errorRow = [&] {
            std::vector<ScreenRow> rows = readScreenRows(emu.screen(), EmulatorSession::screenWidth,
                                                         EmulatorSession::screenHeight, 0, 15);
            return trimmed(rows[6].text);
        };
        EXPECT_TRUE(waitUntil([&] { return errorRow() == "SUB ERR: Core dump"; }, 60s))
            << errorRow();
        EXPECT_TRUE(emu.waitForEvent("command: QUILP_TEXT: FATAL: Core dump", 10s));
        ASSERT_TRUE(emu.waitForEvent("command exited with status 0", 20s)) << emu.events();
        for (const char* file : daemonFiles)
            EXPECT_FALSE(root.exists(file)) << file;

        root.writeFile("/var/etc/quilp_text.cfg", config);
        Process& again = root.start("quilp_text", {"-v"});
        EXPECT_TRUE(waitUntil([&] { return root.daemonPid() == again.pid(); }));
        again.signal(SIGUSR2);
        EXPECT_EQ(again.waitExit(), 0);
    }
}
