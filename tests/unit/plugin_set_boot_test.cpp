// Boot autostart: the start-up file "/var/etc/init" gets the autostart line on top, once.

#include "plugin/set_boot.h"
#include "support/rooted_fixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using namespace std::string_literals;

namespace {

const char* const bootScript = "/etc/init.d/rcS";
const char* const startupFile = "/var/etc/init";
const std::string autostart = autostartLine;

using PluginSetBootTest = RootedFixture;

} // namespace

TEST_F(PluginSetBootTest, TheAutostartLineGoesOnTopOnce) {
    struct Case {
        const char* name;
        const char* rcs;    // null: no boot script
        std::string before; // empty: no start-up file
        std::string after;  // empty: the start-up file is left as it was
    };
    const Case cases[] = {
        {"no start-up file", "#!/bin/sh\n/var/etc/init\n", "", autostart},
        {"lines without the program follow unchanged", "#!/bin/sh\n",
         "mount -a\n\n# tuner\r\nrun \x01\xff\n",
         autostart + "mount -a\n\n# tuner\r\nrun \x01\xff\n"},
        {"an autostart line further down moves on top", "",
         "a\nb\n"
         "if [ -x /var/bin/quilp_text ]; "
         "then /var/bin/quilp_text; fi\nc\n",
         autostart + "a\nb\nc\n"},
        {"a call of the daemon's scripts goes", "", "/var/bin/kill_quilp_text\nsleep 1\n",
         autostart + "sleep 1\n"},
        {"a last line without a newline stays so", "", "a\nb", autostart + "a\nb"},
        {"a long line stays whole", "", "# " + std::string(10000, 'x') + "\n",
         autostart + "# " + std::string(10000, 'x') + "\n"},
        {"a line naming the program far out is dropped whole", "",
         "# " + std::string(10000, 'x') + " quilp_text\nkept\n", autostart + "kept\n"},
        {"no boot script counts as one that does not start the daemon", nullptr, "a\n",
         autostart + "a\n"},
        {"a boot script that starts the daemon: nothing changes",
         "#!/bin/sh\n/var/bin/quilp_text -b &\n",
         "a\n"
         "if [ -x /var/bin/quilp_text ]; then "
         "/var/bin/quilp_text; fi\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(root.path(bootScript).c_str());
        unlink(root.path(startupFile).c_str());
        if (c.rcs)
            root.writeFile(bootScript, c.rcs);
        if (!c.before.empty())
            root.writeFile(startupFile, c.before);
        EXPECT_EQ(set_boot(), 0);
        std::string expected = c.after.empty() ? c.before : c.after;
        EXPECT_EQ(root.readFile(startupFile), expected);
        // Idempotent: a second run gives the same file.
        set_boot();
        EXPECT_EQ(root.readFile(startupFile), expected);
        EXPECT_FALSE(root.exists("/var/etc/quilp_text.tmp"));
    }
}

TEST_F(PluginSetBootTest, AFullDiskLeavesTheStartupFileAsItWas) {
    const std::string before = "# " + std::string(3000, '-') + "\nmount -a\n";
    root.writeFile(startupFile, before);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit size = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &size);
        _exit(set_boot() == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "set_boot reported success";
    EXPECT_EQ(root.readFile(startupFile), before);
    EXPECT_FALSE(root.exists("/var/etc/quilp_text.tmp"));
}
