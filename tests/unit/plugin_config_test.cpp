// The settings plug-in's configuration editor: what it reads from the daemon's configuration
// file, how it rewrites the file, and that a failed rewrite loses nothing.

#include "config/config_reader.h"
#include "config/settings.h"
#include "plugin/config.h"
#include "plugin/text_helpers.h"
#include "support/rooted_fixture.h"
#include "support/unreadable_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace testing_support;
using namespace std::string_literals;

namespace {

// A receiver path, mapped under the fixture's root by root.path.
const char* const configPath = "/var/etc/quilp_text.cfg";

// The eight keys other than "language:", with their defaults, in table order.
const std::string otherKeys = "language2: eng\naudio_language: eng\ncolorindex: 2\ndelta_y: 5\n"
                              "audio_change: off\navoid_frames: on\ndelay_sub: off\nat_boot: on\n";
// The nine keys with their defaults in table order, which is also what a rewrite writes when no
// file exists.
const std::string allDefaults = "language: swe\n" + otherKeys;

class PluginConfigTest : public RootedFixture {
  protected:
    void writeConfig(const std::string& content) { root.writeFile(configPath, content); }
    std::string configText() { return root.readFile(configPath); }
};

} // namespace

// get_org takes a key only at line start after blanks, in lower case, followed by a blank or tab;
// a CR there does not count. The value ends at a blank, '#', CR or NUL, and the last matching line
// wins. In the 64th-byte case, "language:" (9 bytes) plus 45 blanks ends at byte 54, so only ten
// letters, "abcdefghij", are kept.
TEST_F(PluginConfigTest, ValuesAreReadAsTheDaemonWouldTakeThem) {
    struct Case {
        const char* name;
        std::string file;
        const char* language; // get_org("language:")
    };
    const Case cases[] = {
        {"no file: the default", "", "swe"},
        {"plain", "language: fra\n", "fra"},
        {"tab and a trailing comment", "language:\tfra # mine\n", "fra"},
        {"leading blanks", "   language: fra\n", "fra"},
        {"carriage return before the line feed", "language: fra\r\n", "fra"},
        {"the last of two lines", "language: fra\nlanguage: deu\n", "deu"},
        {"in a comment", "# language: fra\n", "swe"},
        {"capitals", "LANGUAGE: fra\n", "swe"},
        {"no blank after the key", "language:fra\n", "swe"},
        {"a carriage return after the key", "language:\rfra\n", "swe"},
        {"a NUL byte in the value", "language: fr\0a\n"s, "fr"},
        {"a NUL byte in the key", "lang\0uage: fra\n"s, "swe"},
        {"binary bytes around it", "\x01\xff\xfe\n\x7f language: fra\nlanguage: dan\n\x80\n",
         "dan"},
        {"a value cut at the 64th byte",
         "language:" + std::string(45, ' ') + "abcdefghijklmnopqrstuvwxyz\n", "abcdefghij"},
        {"a long line", "language: fra" + std::string(400, ' ') + "x\n", "fra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.file);
        // Removes the file so the first case reads no file at all rather than an empty one.
        if (c.file.empty())
            unlink(root.path(configPath).c_str());
        config editor;
        EXPECT_STREQ(editor.get_org("language:"), c.language);
        // Keys the file does not name keep their defaults.
        EXPECT_STREQ(editor.get_org("colorindex:"), "2");
    }
}

// What the dialog shows must be what the daemon uses, line ends and separators included.
TEST_F(PluginConfigTest, TheDaemonReadsTheSameLanguage) {
    const std::string files[] = {"language: fra\r\n", "language:\tfra\t# x\r\n",
                                 "language:\rfra\n",  "  language: fra\nlanguage: dan\r\n",
                                 "language:fra\n",    "language: fra # language: deu\n"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        writeConfig(file);
        // Resets the daemon's language before each read, so a file the daemon rejects leaves
        // "swe", which is the plug-in's default too.
        replaceString(settings.language, "swe");
        ::readConfig(1);
        config plugin;
        EXPECT_STREQ(plugin.get_org("language:"), settings.language.get());
    }
}

TEST_F(PluginConfigTest, RewriteKeepsForeignLinesAndRewritesKnownKeys) {
    struct Case {
        const char* name;
        std::string before;
        std::string after; // with "language:" set to "eng"
    };
    const std::string longComment = "# " + std::string(300, '=') + "\n";
    const std::string longSetting = "language: swe " + std::string(300, 'x') + "\n";
    // Known keys are rewritten as "key: value" with no comment, and each duplicate line is
    // rewritten. Lines with capitals, with no blank after the key, or too long to rewrite are kept
    // as they are, and the proper key is appended. Keys the file lacks are appended in table
    // order. CR LF survives only on lines left untouched.
    const Case cases[] = {
        {"comment, blank and foreign lines stay in place",
         "# my settings\n\nverbose: 3\nlanguage: swe\n" + otherKeys,
         "# my settings\n\nverbose: 3\nlanguage: eng\n" + otherKeys},
        {"a trailing comment and extra spacing are dropped",
         "language:\t  swe   # mine\n" + otherKeys, "language: eng\n" + otherKeys},
        {"a missing key is appended last",
         "language: swe\n" + otherKeys.substr(0, otherKeys.find("delay_sub:")) + "at_boot: on\n",
         "language: eng\n" + otherKeys.substr(0, otherKeys.find("delay_sub:")) +
             "at_boot: on\ndelay_sub: off\n"},
        {"a duplicated key is rewritten twice",
         "language: swe\nverbose: 1\nlanguage: fra\n" + otherKeys,
         "language: eng\nverbose: 1\nlanguage: eng\n" + otherKeys},
        {"a key in capitals is kept and the key appended", "LANGUAGE: swe\n" + otherKeys,
         "LANGUAGE: swe\n" + otherKeys + "language: eng\n"},
        {"a key without a blank is kept and the key appended", "language:swe\n" + otherKeys,
         "language:swe\n" + otherKeys + "language: eng\n"},
        {"long lines stay whole, a long setting is not rewritten",
         longComment + longSetting + otherKeys,
         longComment + longSetting + otherKeys + "language: eng\n"},
        {"CR LF: kept where not rewritten, rewritten lines end in a line feed",
         "# c\r\nverbose: 1\r\nlanguage: swe\r\ncolorindex: 2\r\n",
         "# c\r\nverbose: 1\r\nlanguage: eng\ncolorindex: 2\nlanguage2: eng\naudio_language: "
         "eng\ndelta_y: 5\naudio_change: off\navoid_frames: on\ndelay_sub: off\nat_boot: on\n"},
        {"binary bytes, NUL included, are copied byte for byte",
         "\x01\xff\0junk\0\n\x80\x7f\n"s + allDefaults,
         "\x01\xff\0junk\0\n\x80\x7f\n"s + "language: eng\n" + otherKeys},
        {"a last line without a newline is ended before appended keys", "language: swe\n# the end",
         "language: eng\n# the end\n" + otherKeys},
        {"a last line without a newline stays so when nothing follows", allDefaults + "# the end",
         "language: eng\n" + otherKeys + "# the end"},
        {"a rewritten last line without a newline gains no empty line", "language: swe",
         "language: eng\n" + otherKeys},
        {"no file: the nine keys in table order", "", "language: eng\n" + otherKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's backup so the existence check below reflects only this
        // rewrite.
        unlink(root.path(configPath + ".bak"s).c_str());
        writeConfig(c.before);
        if (c.before.empty())
            unlink(root.path(configPath).c_str());
        config editor;
        editor.save_new("language:", "eng");
        EXPECT_EQ(editor.config_file(1), 0);
        EXPECT_EQ(configText(), c.after);
        // A backup exists only when there was a file to save, and it holds that file byte for
        // byte.
        EXPECT_EQ(root.exists(configPath + ".bak"s), !c.before.empty());
        if (!c.before.empty()) {
            EXPECT_EQ(root.readFile(configPath + ".bak"s), c.before);
        }
        EXPECT_FALSE(root.exists(configPath + ".new"s));
    }
}

TEST_F(PluginConfigTest, ValuesAndKeys) {
    writeConfig("language: fra\nat_boot: off\n");
    config editor;
    // An unknown key reads as empty, and saving to it is ignored.
    EXPECT_STREQ(editor.get_org("no_such_key:"), "");
    EXPECT_STREQ(editor.get_new("no_such_key:"), "");
    editor.save_new("no_such_key:", "x");
    EXPECT_STREQ(editor.get_new("no_such_key:"), "");
    // The numeric overload stores 1 as "on" and 0 as "off".
    editor.save_new("delay_sub:", 1);
    editor.save_new("at_boot:", 0);
    editor.save_new("language:", "deu");
    EXPECT_STREQ(editor.get_new("delay_sub:"), "on");
    EXPECT_STREQ(editor.get_new("at_boot:"), "off");
    // The values read stay what the file held: the version query reports them.
    editor.config_file(1);
    EXPECT_STREQ(editor.get_org("language:"), "fra");
    EXPECT_STREQ(editor.get_new("language:"), "deu");
    // Keys the file held are rewritten in place. The missing ones, delay_sub among them with its
    // new value, follow in table order.
    EXPECT_EQ(configText(), "language: deu\nat_boot: off\nlanguage2: eng\naudio_language: eng\n"
                            "colorindex: 2\ndelta_y: 5\naudio_change: off\navoid_frames: on\n"
                            "delay_sub: on\n");
}

TEST(PluginTextHelpers, TrimAndReplace) {
    // Trailing blanks and control bytes such as \x01 go, while leading blanks and bytes like \xff
    // stay.
    const std::pair<std::string, std::string> trims[] = {
        {"   ", ""}, {"", ""}, {"abc \r\n\t\x01", "abc"}, {" a b ", " a b"}, {"\xff ", "\xff"}};
    for (const auto& [text, trimmed] : trims) {
        std::string buffer = text;
        trim(buffer.data());
        EXPECT_STREQ(buffer.c_str(), trimmed.c_str());
    }
    // replace puts a copy of the new text in the slot and returns it. A null text leaves the slot
    // null.
    char* slot = nullptr;
    EXPECT_STREQ(replace(&slot, "one"), "one");
    EXPECT_STREQ(replace(&slot, "two"), "two");
    EXPECT_EQ(replace(&slot, nullptr), nullptr);
    EXPECT_EQ(slot, nullptr);
}

namespace {

// Runs the rewrite in a child process whose files may not grow past `limit` bytes (a full disk
// as the plug-in sees it: writes fail with EFBIG, the signal being ignored).
void rewriteUnderFileSizeLimit(rlim_t limit) {
    // The limit is set only in the child, so the test process keeps writing freely.
    pid_t child = fork();
    if (child == 0) {
        // Ignoring SIGXFSZ turns an oversized write into an EFBIG failure instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit size = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        config editor;
        editor.save_new("language:", "eng");
        editor.config_file(1);
        // _exit keeps the child from running the test framework's exit handlers.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must end normally with 0, so a crash during the failed rewrite fails the test.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

TEST_F(PluginConfigTest, AFailedRewriteLeavesTheFileAndItsBackupAsTheyWere) {
    // The comment line is 3003 bytes, so both small limits end the new file before it is complete.
    // With 3020, "language: eng\n" brings it to 3017, and the limit falls on the next key line.
    const std::string before = "# " + std::string(3000, '-') + "\n" + allDefaults;
    const std::string backup = "language: fra\n";
    struct Case {
        const char* name;
        rlim_t limit;
        bool rewritten;
    };
    // The roomy case shows that the limit, not the test, stops the rewrite.
    const Case cases[] = {{"full after 1000 bytes", 1000, false},
                          {"full after 3020 bytes", 3020, false},
                          {"room enough", 1 << 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(before);
        root.writeFile(configPath + ".bak"s, backup);
        rewriteUnderFileSizeLimit(c.limit);
        EXPECT_FALSE(root.exists(configPath + ".new"s));
        if (c.rewritten) {
            EXPECT_NE(configText(), before);
            // On success the old backup is replaced by the file as it was before.
            EXPECT_EQ(root.readFile(configPath + ".bak"s), before);
        } else {
            EXPECT_EQ(configText(), before);
            EXPECT_EQ(root.readFile(configPath + ".bak"s), backup);
        }
    }
}

// The new file cannot be made: a read-only folder (root writes into those), or a folder where
// the new file would go (which stops root too).
TEST_F(PluginConfigTest, ANewFileThatCannotBeMadeLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        bool readOnlyFolder;
    };
    const Case cases[] = {{"a read-only folder", true}, {"a folder in the new file's place", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped when running as root, since root could still write into the read-only folder.
        if (c.readOnlyFolder && geteuid() == 0)
            continue;
        writeConfig(allDefaults);
        if (c.readOnlyFolder)
            chmod(root.path("/var/etc").c_str(), 0555);
        else
            mkdir(root.path(configPath + ".new"s).c_str(), 0755);
        config editor;
        editor.save_new("language:", "eng");
        EXPECT_EQ(editor.config_file(1), -1);
        // The failure names the configuration file, not the new file that could not be made.
        EXPECT_STREQ(editor.last_failure().path, configPath);
        // Both the mode and the folder are restored for every case before the checks, so the files
        // can be read and the next case starts clean.
        chmod(root.path("/var/etc").c_str(), 0755);
        rmdir(root.path(configPath + ".new"s).c_str());
        EXPECT_EQ(configText(), allDefaults);
        // A failure to make the new file leaves no backup behind either.
        EXPECT_FALSE(root.exists(configPath + ".bak"s));
        EXPECT_FALSE(root.exists(configPath + ".new"s));
    }
}

// Only a missing file is missing. One that exists but cannot be read shows the defaults, and a
// rewrite of those must not replace the viewer's settings: nothing changes, and the failure
// names the file and the reason.
TEST_F(PluginConfigTest, AFileThatCannotBeReadIsNeverRewritten) {
    const std::string mine = "# mine\nlanguage: fra\nverbose: 3\n";
    struct Case {
        const char* name;
        // Capture-less lambdas convert to this pointer. An ASSERT inside one returns only from the
        // lambda.
        void (*make)(const ReceiverRoot& root);
        int error;
    };
    // A link to itself fails with ELOOP, and a folder is reported as EIO.
    const Case cases[] = {
        {"a loop of links", [](const ReceiverRoot& r) {
             unlink(r.path(configPath).c_str());
             ASSERT_EQ(symlink("quilp_text.cfg", r.path(configPath).c_str()), 0);
         }, ELOOP},
        {"a folder", [](const ReceiverRoot& r) {
             unlink(r.path(configPath).c_str());
             ASSERT_EQ(mkdir(r.path(configPath).c_str(), 0755), 0);
         }, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(root.path(configPath).c_str());
        rmdir(root.path(configPath).c_str());
        root.writeFile(configPath + ".bak"s, mine);
        // The backup is written before the file turns unreadable; it must come through unchanged.
        c.make(root);
        config editor;
        // An unreadable file reads as the defaults, the same as a missing one.
        EXPECT_STREQ(editor.get_org("language:"), "swe");
        EXPECT_EQ(editor.config_file(1), -1);
        EXPECT_STREQ(editor.last_failure().path, configPath);
        EXPECT_EQ(editor.last_failure().error, c.error);
        EXPECT_EQ(root.readFile(configPath + ".bak"s), mine);
        EXPECT_FALSE(root.exists(configPath + ".new"s));
        struct stat left;
        ASSERT_EQ(lstat(root.path(configPath).c_str(), &left), 0);
        // The link or folder is still there: nothing replaced it with a regular file.
        EXPECT_FALSE(S_ISREG(left.st_mode));
        // This clears the folder case. The link is removed by the unlink at the start of the next
        // case.
        rmdir(root.path(configPath).c_str());
    }
    // A file the dialog could not read at its start is not rewritten once it can be read: the
    // dialog showed defaults, not the viewer's values.
    unlink(root.path(configPath).c_str());
    mkdir(root.path(configPath).c_str(), 0755);
    // The editor is made while the path is a folder; the readable file appears only afterwards.
    config editor;
    rmdir(root.path(configPath).c_str());
    writeConfig(mine);
    // The editor keeps its failed start-up read, so it still refuses to rewrite.
    EXPECT_EQ(editor.config_file(1), -1);
    EXPECT_EQ(configText(), mine);
}

TEST_F(PluginConfigTest, AFileOfAnotherUserIsNeverRewritten) {
    const std::string mine = "# mine\nlanguage: fra\nverbose: 3\n";
    writeConfig(mine);
    // The lambda returns 0 only when the rewrite fails and names EACCES.
    int result = runWithUnreadableFile(root, configPath, [] {
        config editor;
        editor.save_new("colorindex:", "4");
        return editor.config_file(1) == -1 && editor.last_failure().error == EACCES ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << "the rewrite did not report the unreadable file";
    EXPECT_EQ(configText(), mine);
    EXPECT_FALSE(root.exists(configPath + ".bak"s));
    EXPECT_FALSE(root.exists(configPath + ".new"s));
}

TEST_F(PluginConfigTest, TheRewrittenFileKeepsItsMode) {
    // SCOPED_TRACE prints each mode in decimal.
    for (mode_t mode : {0600, 0640, 0644}) {
        SCOPED_TRACE(mode);
        writeConfig(allDefaults);
        chmod(root.path(configPath).c_str(), mode);
        config editor;
        editor.save_new("language:", "eng");
        ASSERT_EQ(editor.config_file(1), 0);
        struct stat made;
        ASSERT_EQ(stat(root.path(configPath).c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, mode);
    }
    unlink(root.path(configPath).c_str());
    mode_t umaskBefore = umask(077);
    config editor;
    // With no file and a umask of 077, the new file is still expected at 0644, so its mode does
    // not follow the umask.
    EXPECT_EQ(editor.config_file(1), 0);
    // Restores the umask for the tests that follow.
    umask(umaskBefore);
    struct stat made;
    ASSERT_EQ(stat(root.path(configPath).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u);
}
