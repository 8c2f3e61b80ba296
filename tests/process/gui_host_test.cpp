// The GUI host inside the receiver emulator: a plug-in loaded from the root's plug-in folder
// shows its dialog on the emulated screen and is driven by remote-control keys sent to the
// control socket, while the stream plays and the daemon shows its subtitles.

#include "support/emulator_session.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

// A session whose root holds the test plug-in, and the daemon as /var/bin/quilp_text.
class GuiHost : public ::testing::Test {
  protected:
    // Builds the session with the daemon and the test plug-in installed, then runs the optional
    // command inside it. A failed ASSERT here ends only this helper, as gtest does for any helper,
    // so each test reaches `emu` only after this returns.
    void start(std::vector<std::string> command = {}) {
        EmulatorSession::Options options;
        options.arguments = {"--install-daemon", "--install-plugin",
                             testPluginPath("host_test_plugin.so")};
        options.command = std::move(command);
        emu = std::make_unique<EmulatorSession>(root, options);
        ASSERT_TRUE(emu->started());
    }
    // Records a miss as a non-fatal failure that carries the whole dump, so the test goes on and
    // its later checks still run; the bool is returned for callers that want to branch on it.
    bool shows(const std::string& line) {
        std::string dump = emu->hostDump();
        bool found = dump.find(line) != std::string::npos;
        if (!found)
            ADD_FAILURE() << "the host does not show \"" << line << "\" in:\n" << dump;
        return found;
    }
    // Every remote-control key is a "key NAME" control command whose answer must be exactly "ok";
    // the name is printed with a failure.
    void key(const std::string& name) { ASSERT_EQ(emu->command("key " + name), "ok") << name; }

    // Declared before `emu`, so the root is built first and destroyed after the session that runs
    // inside it.
    ReceiverRoot root;
    std::unique_ptr<EmulatorSession> emu;
};

} // namespace

TEST_F(GuiHost, KeysMoveTheFocusChangeAComboBoxAndActivateAButton) {
    start();
    ASSERT_EQ(emu->command("plugin host_test_plugin"), "ok");
    EXPECT_TRUE(emu->waitForEvent("plugin host_test_plugin started"));
    EXPECT_TRUE(
        emu->waitForEvent("host: window shown \" Réglages du test 1.0\" at 108,139 504x336"));
    shows("window \" Réglages du test 1.0\" at 108,139 504x336 client 110,175 500x298 modal\n");
    shows("  combobox \"French\" at 190,10 130x30 focus\n");
    shows("  statusbar \" Choisissez la langue\" at 0,268 500x30\n");

    // The focus starts on the combo box; "right" moves it to the check box and "ok" toggles that
    // box from checked to unchecked.
    key("right");
    shows("  checkbox \"Activé\" at 330,10 170x22 checked focus\n");
    key("ok");
    shows("  checkbox \"Activé\" at 330,10 170x22 unchecked focus\n");
    // Back on the combo box, "ok" opens its list: 4 of 12 rows show from row 4, with French
    // current and marked.
    key("left");
    key("ok");
    shows("    list rows 4 of 12 top 4\n      entry \"French\" current marked\n");
    // Four "down" keys move the mark from French to Portuguese and scroll the top from row 4 to
    // row 5, so German to Portuguese are shown.
    for (int i = 0; i < 4; ++i)
        key("down");
    shows("    list rows 4 of 12 top 5\n"
          "      entry \"German\"\n      entry \"Italian\"\n      entry \"Norwegian\"\n"
          "      entry \"Portuguese\" marked\n");
    key("ok");
    shows("  combobox \"Portuguese\" at 190,10 130x30 focus\n");

    key("blue"); // Apply, wherever the focus is
    shows("  label \"Choisi: por off\" at 12,121 476x30\n");
    EXPECT_EQ(root.readFile("/tmp/host_test.result"), "por off\n");
    // Ten keys in all: right, ok, left, ok, four downs, ok and blue.
    EXPECT_EQ(emu->eventLines(" key ").size(), 10u);
    EXPECT_EQ(emu->eventLines("shell: run \"echo 'por off'").size(), 1u);

    key("exit");
    EXPECT_TRUE(emu->waitForEvent("host: window hidden \" Réglages du test 1.0\""));
    EXPECT_TRUE(emu->waitForEvent("plugin host_test_plugin returned 0"));
    EXPECT_EQ(emu->hostDump(), "");
    // After the plug-in has returned, a "down" key is either already logged as taken by no window,
    // or the emulator still answers it with "ok".
    EXPECT_TRUE(emu->waitForEvent("key down: no window takes it", 0ms) ||
                emu->command("key down") == "ok");
}

TEST_F(GuiHost, AWaitBoxStaysWhileShellCommandsRunAndAQuestionWaitsForOk) {
    start();
    ASSERT_EQ(emu->command("plugin host_test_plugin"), "ok");
    key("green");
    // The box came and went around the plug-in's shell commands, which ran inside the root.
    std::vector<std::string> lines = emu->eventLines("");
    // Gives the index of the first event line that holds the text, or -1. A missing event
    // therefore fails one of the ordering checks below.
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    int shown = at("host: window shown \"Message\""), ran = at("shell: the shell runs"),
        hidden = at("host: window hidden \"Message\"");
    EXPECT_GE(shown, 0);
    EXPECT_LT(shown, ran);
    EXPECT_LT(ran, hidden) << emu->events();
    shows("  label \"Racine: " + root.folder() + "\"");

    key("yellow");
    shows("messagebox \"Question\" at ");
    shows("  button \"OK\" at ");
    std::string dump = emu->hostDump();
    // Both searches start at the message box or its button, so "modal" or "focus" on the dialog
    // behind them does not count.
    EXPECT_NE(dump.find(" modal\n", dump.find("messagebox")), std::string::npos) << dump;
    EXPECT_NE(dump.find("focus", dump.find("button \"OK\"")), std::string::npos) << dump;
    // The box has a single button, so "down" leaves both the box and the focus where they are.
    key("down"); // nothing else to go to
    shows("messagebox \"Question\"");
    key("ok");
    shows("  label \"Réponse 1\"");
    EXPECT_EQ(emu->hostDump().find("messagebox"), std::string::npos);
}

TEST_F(GuiHost, TheDaemonWithholdsItsSubtitlesUnderTheDialogAndShowsThemAgainAfterIt) {
    root.writeFile("/var/etc/quilp_text.cfg", "language: fra\n");
    start({"quilp_text"});
    auto subtitleShown = [&] {
        // The subtitle counts as shown when row 19 of the rows read off the 720x576 screen is not
        // blank once trimmed.
        std::vector<ScreenRow> rows = readScreenRows(emu->screen(), 720, 576, 0, 15);
        return !trimmed(rows[19].text).empty();
    };
    ASSERT_TRUE(waitUntil(subtitleShown, 30s));
    ASSERT_EQ(emu->command("plugin host_test_plugin"), "ok");
    ASSERT_EQ(emu->command("log dialog shown"), "ok");
    // Both counts are taken after the dialog is up, so later growth is measured against them.
    size_t before = emu->eventLines("screen lines").size();
    size_t traced = emu->eventLines("console: ").size();
    // Six seconds is longer than the five between subtitles. If "screen lines" stays flat,
    // subtitles were withheld; new console or web lines show the daemon still ran.
    std::this_thread::sleep_for(6s); // subtitles follow each other within five seconds
    EXPECT_EQ(emu->eventLines("screen lines").size(), before) << emu->events();
    EXPECT_GT(emu->eventLines("console: ").size() + emu->eventLines("web GET").size(), traced)
        << "the daemon went on working";
    key("exit");
    EXPECT_TRUE(emu->waitForEvent("plugin host_test_plugin returned 0"));
    EXPECT_TRUE(waitUntil(subtitleShown, 10s));
}

TEST_F(GuiHost, APluginThatCannotBeLoadedIsLoggedAndTheEmulatorGoesOn) {
    // This file is not a shared library. It is written before start, so it sits in the plug-in
    // folder from the outset and gives the last case its failure.
    root.writeFile("/var/tuxbox/plugins/notes.so", "not a shared library\n");
    root.writeFile("/var/tuxbox/plugins/notes.cfg", "name=Notes\n");
    start();
    struct Case {
        const char* library;
        const char* reason;
    } cases[] = {
        {"host_no_entry_plugin.so", "no plugin_exec in it"},
        {"host_missing_symbol_plugin.so", "undefined symbol: _Z17eHostNewerFeatureP7eWidget"},
        {nullptr, "notes.so"}};
    for (const Case& c : cases) {
        std::string name = "notes";
        if (c.library) {
            // The plug-in name is the library file name up to its first dot, for example
            // "host_no_entry_plugin.so" becomes "host_no_entry_plugin". The library is linked in
            // under that name with an empty .cfg beside it.
            name = std::string(c.library).substr(0, std::string(c.library).find('.'));
            ASSERT_EQ(symlink(testPluginPath(c.library).c_str(),
                              root.path("/var/tuxbox/plugins/" + name + ".so").c_str()),
                      0);
            root.writeFile("/var/tuxbox/plugins/" + name + ".cfg", "");
        }
        std::string answer = emu->command("plugin " + name);
        // The answer must begin with the error prefix, not just contain it.
        EXPECT_EQ(answer.find("error: plugin " + name + " not loaded: "), 0u) << answer;
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
        EXPECT_FALSE(emu->eventLines(" plugin " + name + " not loaded: ").empty());
    }
    EXPECT_EQ(emu->command("plugin nothing"), "error: no plug-in nothing in /var/tuxbox/plugins");
    // After three failed loads, a good plug-in still loads and shows its dialog.
    ASSERT_EQ(emu->command("plugin host_test_plugin"), "ok");
    shows("combobox \"French\"");
}

TEST_F(GuiHost, APluginThatCrashesEndsTheEmulatorSayingSo) {
    EmulatorSession::Options options;
    options.arguments = {"--install-plugin", testPluginPath("host_crash_plugin.so")};
    EmulatorSession crashing(root, options);
    ASSERT_TRUE(crashing.started());
    ASSERT_EQ(crashing.command("log before"), "ok");
    ASSERT_TRUE(crashing.commandEndingTheEmulator("plugin host_crash_plugin"));
    // 128 + 11 = 139, the status for a process ended by signal 11, SIGSEGV, which matches the
    // "segmentation fault" text looked for below.
    EXPECT_EQ(crashing.process().waitExit(5s), 128 + 11);
    EXPECT_NE(crashing.process().standardError().find(
                  "the plug-in host_crash_plugin crashed in plugin_exec: segmentation fault"),
              std::string::npos)
        << crashing.process().standardError();
}

TEST_F(GuiHost, TheMenuKeyOpensThePluginMenuWhichStartsAPlugin) {
    start();
    EXPECT_TRUE(S_ISLNK([&] {
        // `s` starts zeroed, so if lstat fails its mode is 0 and S_ISLNK is false.
        struct stat s {};
        lstat(root.path("/var/bin/quilp_text").c_str(), &s);
        return s.st_mode;
    }()));
    // access follows the link, so this checks that the link's target can be run.
    EXPECT_EQ(access(root.path("/var/bin/quilp_text").c_str(), X_OK), 0);
    key("menu");
    shows("window \"Plug-ins\"");
    // The menu lists the one installed plug-in as a button, with the focus on it.
    shows("  button \"host_test_plugin\" at 10,10 380x30 focus\n");
    key("ok");
    EXPECT_TRUE(emu->waitForEvent("plugin host_test_plugin started"));
    shows("combobox \"French\"");
    EXPECT_EQ(emu->hostDump().find("Plug-ins"), std::string::npos);
    key("exit");
    EXPECT_TRUE(emu->waitForEvent("plugin host_test_plugin returned 0"));
}

// An independent reader, Tesseract's OCR, reads the dialog's texts off a snapshot, accents
// included: in the TrueType lettering, and in the built-in font the host falls back to.
TEST(GuiHostSnapshot, AnOcrReaderReadsTheDialogsTextsOffASnapshot) {
    struct Case {
        // An empty option list keeps the default TrueType font; "--host-font none" forces the
        // built-in font, and fewer texts are checked for it.
        std::vector<std::string> fontOption;
        std::vector<std::string> texts;
    } cases[] = {{{},
                  {"Réglages du test 1.0", "Langue préférée:", "French", "Activé", "Rien encore",
                   "Travail", "Avis", "Valider", "Choisissez la langue"}},
                 {{"--host-font", "none"},
                  {"Réglages du test 1.0", "Activé", "Rien encore", "Choisissez la langue"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontOption.empty() ? "DejaVu Sans" : "built-in font");
        ReceiverRoot root;
        EmulatorSession::Options options;
        options.arguments = c.fontOption;
        options.arguments.push_back("--install-plugin");
        options.arguments.push_back(testPluginPath("host_test_plugin.so"));
        EmulatorSession emu(root, options);
        ASSERT_TRUE(emu.started());
        ASSERT_EQ(emu.command("plugin host_test_plugin"), "ok");
        std::string picture = emu.snapshot("dialog");
        ASSERT_FALSE(picture.empty());
        std::string read;
        // Tesseract reads the snapshot in French and writes the text to standard output. Its
        // standard error is dropped, and the path is single-quoted for the shell. If popen fails,
        // `read` stays empty and every expected text is reported missing.
        if (FILE* ocr = popen(("tesseract '" + picture + "' - -l fra 2>/dev/null").c_str(), "r")) {
            char chunk[512];
            size_t n;
            // Reads 512-byte chunks until fread returns 0 at end of output.
            while ((n = fread(chunk, 1, sizeof chunk, ocr)) > 0)
                read.append(chunk, n);
            pclose(ocr);
        }
        for (const std::string& text : c.texts)
            EXPECT_NE(read.find(text), std::string::npos) << "\"" << text << "\" in:\n" << read;
    }
}
