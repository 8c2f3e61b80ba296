// Boot autostart: the start-up file "/var/etc/init" gets the autostart line on top, once.

#include "plugin/file_failure.h"
#include "plugin/set_boot.h"
#include "support/rooted_fixture.h"
#include "support/unreadable_file.h"

#include <csignal>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using namespace std::string_literals;

namespace {

// set_boot rewrites the start-up file; the boot script is consulted too, since one that already
// starts the daemon leaves everything unchanged and a missing one counts as one that does not.
const char* const bootScript = "/etc/init.d/rcS";
const char* const startupFile = "/var/etc/init";
// The exact line set_boot must put first, taken from the header so that the cases follow any
// change to it.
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
    // Each expected file is the autostart line followed by the old lines with every line that
    // names the program removed; an empty "after" means the file must stay byte for byte. For
    // example "a\nb\n<if line>\nc\n" becomes the autostart line plus "a\nb\nc\n". Bytes such as
    // \r, \x01 and \xff, a missing final newline and 10000-character lines must all pass through
    // untouched.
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
        // Both files are removed first so that no case depends on the one before it.
        unlink(root.path(bootScript).c_str());
        unlink(root.path(startupFile).c_str());
        if (c.rcs)
            root.writeFile(bootScript, c.rcs);
        if (!c.before.empty())
            root.writeFile(startupFile, c.before);
        FileFailure failure;
        // Success is 0 with failure.path left null; the failure record is only filled in when
        // set_boot fails.
        EXPECT_EQ(set_boot(failure), 0);
        EXPECT_EQ(failure.path, nullptr);
        std::string expected = c.after.empty() ? c.before : c.after;
        EXPECT_EQ(root.readFile(startupFile), expected);
        // Idempotent: a second run gives the same file.
        set_boot(failure);
        EXPECT_EQ(root.readFile(startupFile), expected);
        // The temporary file written beside the start-up file must be gone after each run, so a
        // rewrite may not leave it behind.
        EXPECT_FALSE(root.exists("/var/etc/quilp_text.tmp"));
    }
}

// The 3000-character first line makes the rewritten file larger than the 1000-byte limit the child
// sets below, so writing it fails part way through. The child exits 0 only when set_boot reports
// -1 and names the start-up file.
TEST_F(PluginSetBootTest, AFullDiskLeavesTheStartupFileAsItWas) {
    const std::string before = "# " + std::string(3000, '-') + "\nmount -a\n";
    root.writeFile(startupFile, before);
    pid_t child = fork();
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of killing
        // the child, so set_boot itself sees the failure.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit size = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &size);
        FileFailure failure;
        _exit(set_boot(failure) == -1 && failure.path && std::strcmp(failure.path, startupFile) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The limit applied only in the child, so the parent can still read the file and check that
    // the old start-up file survived whole.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "set_boot reported success";
    EXPECT_EQ(root.readFile(startupFile), before);
    EXPECT_FALSE(root.exists("/var/etc/quilp_text.tmp"));
}

// The start-up file a rewrite replaces keeps its mode: the boot script may run it as a program.
TEST_F(PluginSetBootTest, TheStartupFileKeepsItsMode) {
    // Each pair is the mode given before the rewrite and the mode expected after it.
    const std::pair<mode_t, mode_t> cases[] = {{0755, 0755}, {0700, 0700}, {0644, 0644}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        root.writeFile(startupFile, "mount -a\n");
        chmod(root.path(startupFile).c_str(), before);
        FileFailure failure;
        ASSERT_EQ(set_boot(failure), 0);
        struct stat made;
        ASSERT_EQ(stat(root.path(startupFile).c_str(), &made), 0);
        // Only the permission bits are compared, since st_mode also carries the file type.
        EXPECT_EQ(made.st_mode & 07777, after);
    }
    // A new one is made a program, whatever the umask.
    unlink(root.path(startupFile).c_str());
    // A umask of 077 would strip the group and other bits from a file created normally, so reading
    // 0755 afterwards shows that the mode is set regardless of the umask.
    mode_t umaskBefore = umask(077);
    FileFailure failure;
    EXPECT_EQ(set_boot(failure), 0);
    // The old umask is restored before the ASSERT below, which would return early and leave 077 in
    // force for later tests.
    umask(umaskBefore);
    struct stat made;
    ASSERT_EQ(stat(root.path(startupFile).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0755u);
}

// Only a missing file is missing: a start-up file or boot script that exists but cannot be read
// leaves the start-up file exactly as it was, and says which file and why.
TEST_F(PluginSetBootTest, AFileThatCannotBeReadChangesNothing) {
    const std::string before = "mount -a\n/var/bin/my_own_start\n";
    struct Case {
        const char* name;
        const char* unreadable; // the receiver file that cannot be read
        // make turns the given receiver file into one that exists but cannot be read; error is the
        // errno set_boot must report in failure.error.
        void (*make)(const ReceiverRoot& root, const char* path);
        int error;
    };
    const Case cases[] = {
        {"a start-up file that is a loop of links", startupFile,
         [](const ReceiverRoot& r, const char* path) {
             unlink(r.path(path).c_str());
             // A link named init that points at init resolves to itself, so opening it fails with
             // ELOOP.
             ASSERT_EQ(symlink("init", r.path(path).c_str()), 0);
         },
         ELOOP},
        {"a folder in the boot script's place", bootScript,
         [](const ReceiverRoot& r, const char* path) {
             unlink(r.path(path).c_str());
             ASSERT_EQ(mkdir(r.path(path).c_str(), 0755), 0);
         },
         EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(root.path(bootScript).c_str());
        // unlink cannot remove a folder, so rmdir clears one that the previous case left in the
        // boot script's place.
        rmdir(root.path(bootScript).c_str());
        root.writeFile(startupFile, before);
        c.make(root, c.unreadable);
        // When the start-up file itself is the looping link, there is no content to compare, and
        // only the link check below applies.
        std::string startupBefore = c.unreadable == startupFile ? "" : before;
        FileFailure failure;
        EXPECT_EQ(set_boot(failure), -1);
        EXPECT_STREQ(failure.path, c.unreadable);
        EXPECT_EQ(failure.error, c.error);
        if (!startupBefore.empty()) {
            EXPECT_EQ(root.readFile(startupFile), startupBefore);
        }
        struct stat link;
        EXPECT_EQ(lstat(root.path(startupFile).c_str(), &link), 0);
        // lstat examines the link itself, so a start-up file that was replaced by a regular file
        // would show up as a changed type.
        EXPECT_EQ(S_ISLNK(link.st_mode), c.unreadable == startupFile);
        EXPECT_FALSE(root.exists("/var/etc/quilp_text.tmp"));
        unlink(root.path(startupFile).c_str());
        rmdir(root.path(bootScript).c_str());
    }
}

TEST_F(PluginSetBootTest, AStartupFileOfAnotherUserIsNotReplaced) {
    const std::string before = "mount -a\n/var/bin/my_own_start\n";
    root.writeFile(startupFile, before);
    // The lambda returns 0 only when set_boot fails with EACCES and names the start-up file;
    // runWithUnreadableFile hands that value back as result.
    int result = runWithUnreadableFile(root, startupFile, [] {
        FileFailure failure;
        return set_boot(failure) == -1 && failure.path &&
                       std::strcmp(failure.path, startupFile) == 0 && failure.error == EACCES
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << "set_boot did not report the unreadable file";
    // The content is checked from the test process after the call, to show that nothing was
    // written.
    EXPECT_EQ(root.readFile(startupFile), before);
    EXPECT_FALSE(root.exists("/var/etc/quilp_text.tmp"));
}
