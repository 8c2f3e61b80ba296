// The configuration reader: configuration files in a temporary receiver root, and what they
// leave in Settings, in StateFlags and in the trace.

#include "config/config_reader.h"
#include "config/settings.h"
#include "support/trace_capture.h"
#include "trace/tracer.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
using namespace std::string_literals;

namespace {

// Receiver paths of the GUI host's configuration and of the daemon's own file. root.writeFile and
// root.path place them inside the temporary root, and hostError and daemonError below repeat them.
const char* const hostPath = "/var/tuxbox/config/enigma/config";
const char* const daemonPath = "/var/etc/quilp_text.cfg";

// A record that was never touched: the defaults to compare with and to go back to.
const Settings& defaults = *new Settings;

// Ties the name that changedSettings prints to a numeric member, so one loop can compare, print
// and reset every number field.
struct NumberField {
    const char* name;
    SharedValue<int> Settings::*member;
};
// The order here is the order of the expected change strings. A field left out of this table is
// neither checked nor reset between cases.
const NumberField numberFields[] = {
    {"background", &Settings::background},
    {"traceLevel", &Settings::traceLevel},
    {"dvbApi", &Settings::dvbApi},
    {"traceSink", &Settings::traceSink},
    {"yOffset", &Settings::yOffset},
    {"charWidth", &Settings::charWidth},
    {"audioChange", &Settings::audioChange},
    {"audioDos", &Settings::audioDos},
    {"colour", &Settings::colour},
    {"avoidFrames", &Settings::avoidFrames},
    {"timeStamps", &Settings::timeStamps},
    {"syncText", &Settings::syncText},
    {"delay", &Settings::delay},
    {"norPatch", &Settings::norPatch},
    {"danPatch", &Settings::danPatch},
    {"fraPatch", &Settings::fraPatch},
    {"fraError", &Settings::fraError},
    {"atBoot", &Settings::atBoot},
    {"webPort", &Settings::webPort},
    {"showFatal", &Settings::showFatal},
    {"colourIndex", &Settings::colourIndex},
    {"delaySub", &Settings::delaySub},
    {"delayTime", &Settings::delayTime},
};

// The same for text fields, whose members are compared by content through sameText.
struct TextField {
    const char* name;
    SharedString Settings::*member;
};
const TextField textFields[] = {{"language", &Settings::language},
                                {"language2", &Settings::language2},
                                {"audioLanguage", &Settings::audioLanguage},
                                {"webAuth", &Settings::webAuth},
                                {"fontFile", &Settings::fontFile}};

// Equal pointers, including two nulls, count as the same; a null against text differs, and strcmp
// only ever sees two non-null strings.
bool sameText(const char* a, const char* b) {
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Every field that differs from its default, as "name=value", and the page map, newest first.
std::string changedSettings() {
    // Items are joined by single spaces: numbers first in table order, then texts, then pages. A
    // case's expected string must follow that order.
    std::string text;
    auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
    for (const NumberField& f : numberFields)
        if (settings.*f.member != defaults.*f.member)
            add(std::string(f.name) + "=" + std::to_string(settings.*f.member));
    for (const TextField& f : textFields)
        if (!sameText(settings.*f.member, defaults.*f.member))
            add(std::string(f.name) + "='" + (settings.*f.member).get() + "'");
    // The map is a list with the newest entry first, so pmt2page 100 followed by pmt2page 200
    // prints page[200] before page[100].
    for (const PageMapEntry* e = settings.pageMap.load(); e; e = e->next)
        add("page[" + std::to_string(e->pmtPid) + "]=" + std::to_string(e->page));
    return text;
}

// Puts every tabled field, the page map, the state flags and the loaded mark back, so each case
// starts from an untouched record.
void restoreDefaults() {
    for (const NumberField& f : numberFields)
        settings.*f.member = static_cast<int>(defaults.*f.member);
    for (const TextField& f : textFields)
        replaceString(settings.*f.member, defaults.*f.member);
    // The list is first detached from settings, then freed entry by entry, with next kept before
    // each delete.
    for (PageMapEntry* e = settings.pageMap.exchange(nullptr); e;) {
        PageMapEntry* next = e->next;
        delete e;
        e = next;
    }
    settings.stateFlags.clear(~0u);
    // Reset so that read() can check that the reading sets it to 1 again.
    settings.loaded = 0;
}

// The trace lines written since mark, without time, prefix and line end, one per line.
std::string traceSince(const std::string& console, size_t mark) {
    std::string lines;
    const std::string prefix = "QUILP_TEXT: ";
    for (size_t at = mark; at < console.size();) {
        size_t end = console.find("\r\n", at);
        if (end == std::string::npos)
            end = console.size();
        std::string line = console.substr(at, end - at);
        size_t message = line.find(prefix);
        if (message != std::string::npos)
            line.erase(0, message + prefix.size());
        lines += (lines.empty() ? "" : "\n") + line;
        // Skips the CR LF pair. After a last line without one, at passes the end and the loop
        // stops; a console that ends in CR LF adds no empty line.
        at = end + 2;
    }
    return lines;
}

// Each test gets its own TraceCapture, and with it a fresh temporary root and a tracer on that
// root's serial console. SetUp then brings the trace level back to its default along with the
// other fields.
class ConfigReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        restoreDefaults();
        // Lines queued by earlier tests are dropped; from here on each line reaches the console.
        tracer.setSink(SinkNone);
        tracer.close();
        tracer.setSink(SinkSerial);
    }
    // Leaves the shared settings at their defaults for the next test.
    void TearDown() override { restoreDefaults(); }

    // Reads and returns the trace lines of this reading.
    std::string read(int reread) {
        // The console's length before the reading, so that only this reading's lines come back.
        size_t mark = root.serialConsole().size();
        readConfig(reread);
        // Every reading, first or re-read, must mark the settings as loaded.
        EXPECT_EQ(settings.loaded, 1);
        return traceSince(root.serialConsole(), mark);
    }

    // nullopt removes the file, so the reader reports that it cannot open it. An empty string
    // writes an empty file, which gives no error, as the host file of "every key" shows.
    void writeOrRemove(const char* path, const std::optional<std::string>& content) {
        if (content)
            root.writeFile(path, *content);
        else
            std::remove(root.path(path).c_str());
    }

    // Declared before root, which refers into it. Members are built in declaration order, so
    // swapping the two would bind root to a capture not yet built.
    TraceCapture capture;
    const ReceiverRoot& root = capture.receiverRoot();
};

// What an unopenable file traces. With neither file present the host's line comes first, so the
// host's file is read before the daemon's.
const std::string hostError = "Error: Could not open config file: /var/tuxbox/config/enigma/config";
const std::string daemonError = "Error: Could not open config file: /var/etc/quilp_text.cfg";

struct ReadCase {
    const char* name;
    std::optional<std::string> hostFile, daemonFile;
    std::string changes; // every field that differs from its default afterwards
    uint32_t flags;      // StateFlags raised by the reading
    std::string trace;
    // A start level other than the default shows up in the changes as traceLevel, as in the
    // level-2 case.
    int startLevel = 1; // the trace level before the reading
};

// These cases pin down several rules. At the default level only errors are traced, and a line that
// raises the level is traced itself. A refused value leaves the previous one in place. A second
// pmt2page for a PMT PID already mapped is dropped silently. on and off are traced as 1 and 0. A
// '#' in a value starts a comment, so "synctext: # 0" is refused as 'synctext:'. colorindex raises
// ColourChanged even when its value is refused.
const ReadCase readCases[] = {
    {"no files", std::nullopt, std::nullopt, "", 0, hostError + "\n" + daemonError},
    {"applied keys traced with their lines, values out of range refused", std::nullopt,
     "verbose: 3\nLANGUAGE: deu\nverbose: 4\ncolorindex: 12\npmt2page: 100 888\n"
     "pmt2page: 100 777\n",
     "traceLevel=3 language='deu' page[100]=888", RestartDecoder | ColourChanged,
     hostError + "\n"
                 "Set from Config[Line 1]: 'verbose: 3'\n"
                 "Set from Config[Line 2]: 'LANGUAGE: deu'\n"
                 "Error: Config[Line 3]: 'verbose: 4' not taken: wants a number from 0 to 3\n"
                 "Error: Config[Line 4]: 'colorindex: 12' not taken: wants a number from 0 to 9\n"
                 "Set from Config[Line 5]: 'pmt2page: 100'"},
    {"every key", "",
     "verbose: 3\ndvb_api: 3\nconsole: 2\nlanguage: deu\nlanguage2: fra\n"
     "audio_language: spa\naudio_change: on\ncolorindex: 3\ndelta_y: 6\n"
     "x_space: 5\nauth: u:p\navoid_frames: off\ntime_stamp: 1\nsynctext: 0\n"
     "delay_sub: ON\ndelay_time: 500\nshow_fatal: Off\nnor_patch: 1\n"
     "dan_patch: 1\nfra_patch: 1\nfra_error: 3\nat_boot: 0\naudio_dos: 1\n"
     "pmt2page: 100 888\npmt2page: 200 777\nfontfile: /var/font.fon\n",
     "traceLevel=3 dvbApi=3 traceSink=2 yOffset=6 charWidth=13 audioChange=1 audioDos=1 "
     "colour=20481 avoidFrames=0 timeStamps=1 syncText=0 delay=500 norPatch=1 danPatch=1 "
     "fraPatch=1 fraError=3 atBoot=0 showFatal=0 colourIndex=3 delaySub=1 delayTime=500 "
     "language='deu' language2='fra' audioLanguage='spa' webAuth='u:p' "
     "fontFile='/var/font.fon' page[200]=777 page[100]=888",
     RestartDecoder | ColourChanged | OffsetChanged,
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Set from Config[Line 2]: 'dvb_api: 3'\n"
     "Set from Config[Line 3]: 'console: 2'\n"
     "Set from Config[Line 4]: 'language: deu'\n"
     "Set from Config[Line 5]: 'language2: fra'\n"
     "Set from Config[Line 6]: 'audio_language: spa'\n"
     "Set from Config[Line 7]: 'audio_change: 1'\n"
     "Set from Config[Line 8]: 'colorindex: 3'\n"
     "Set from Config[Line 9]: 'delta_y: 6'\n"
     "Set from Config[Line 10]: 'x_space: 5'\n"
     "Set from Config[Line 11]: 'auth: u:p'\n"
     "Set from Config[Line 12]: 'avoid_frames: 0'\n"
     "Set from Config[Line 13]: 'time_stamp: 1'\n"
     "Set from Config[Line 14]: 'synctext: 0'\n"
     "Set from Config[Line 15]: 'delay_sub: 1'\n"
     "Set from Config[Line 16]: 'delay_time: 500'\n"
     "Set from Config[Line 17]: 'show_fatal: 0'\n"
     "Set from Config[Line 18]: 'nor_patch: 1'\n"
     "Set from Config[Line 19]: 'dan_patch: 1'\n"
     "Set from Config[Line 20]: 'fra_patch: 1'\n"
     "Set from Config[Line 21]: 'fra_error: 3'\n"
     "Set from Config[Line 22]: 'at_boot: 0'\n"
     "Set from Config[Line 23]: 'audio_dos: 1'\n"
     "Set from Config[Line 24]: 'pmt2page: 100'\n"
     "Set from Config[Line 25]: 'pmt2page: 200'\n"
     "Set from Config[Line 26]: 'fontfile: /var/font.fon'"},
    {"wrong kinds and ranges change nothing and are traced once", "",
     "verbose: 3\nverbose: 4\ndvb_api: 1\ndvb_api: 4\nconsole: 0\nconsole: 5\ndelta_y: 7\n"
     "x_space: 6\nlanguage: xyz\nlanguage2:deu\naudio_change: 2\nauth: nocolon\n"
     "fontfile:\n# at_boot: 0\nsynctext: # 0\npmt2page: 100\npmt2page: 5 x\n"
     "delta_y: x\naudio_change: on\n",
     "traceLevel=3 audioChange=1", 0,
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Error: Config[Line 2]: 'verbose: 4' not taken: wants a number from 0 to 3\n"
     "Error: Config[Line 3]: 'dvb_api: 1' not taken: wants a number from 2 to 3\n"
     "Error: Config[Line 4]: 'dvb_api: 4' not taken: wants a number from 2 to 3\n"
     "Error: Config[Line 5]: 'console: 0' not taken: wants a number from 1 to 4\n"
     "Error: Config[Line 6]: 'console: 5' not taken: wants a number from 1 to 4\n"
     "Error: Config[Line 7]: 'delta_y: 7' not taken: wants a number from 0 to 6\n"
     "Error: Config[Line 8]: 'x_space: 6' not taken: wants a number from 0 to 5\n"
     "Error: Config[Line 9]: 'language: xyz' not taken: wants a language code (1st dan deu dut "
     "eng fin fra ita nor por spa swe)\n"
     "Error: Config[Line 11]: 'audio_change: 2' not taken: wants on, off, 1 or 0\n"
     "Error: Config[Line 12]: 'auth: nocolon' not taken: wants user:password\n"
     "Error: Config[Line 15]: 'synctext:' not taken: wants on, off, 1 or 0\n"
     "Error: Config[Line 16]: 'pmt2page:' not taken: wants a PMT PID from 16 to 8190 followed by "
     "a page from 100 to 899\n"
     "Error: Config[Line 17]: 'pmt2page: 5' not taken: wants a PMT PID from 16 to 8190 followed "
     "by a page from 100 to 899\n"
     "Error: Config[Line 18]: 'delta_y: x' not taken: wants a number from 0 to 6\n"
     "Set from Config[Line 19]: 'audio_change: 1'"},
    // Each key keeps the value of the line before; what the file ignores on purpose (comments,
    // blank lines, surplus words, text in front of a keyword) stays silent.
    {"values not written as their keys expect are not taken", "",
     "delta_y: 2\ncolorindex: 4\nlanguage: deu\nat_boot: 0\ndelay_time: 300\n"
     "delta_y: -3\ndelta_y: 0x2\ncolorindex: -1\ncolorindex: 1x2\nlanguage: english\n"
     "at_boot: 10\ndelay_time: 99999999999999999999\npmt2page: 200 999\ncolour_index: 3\n"
     "\n   # note\nset time_stamp: on surplus words\n",
     "yOffset=2 colour=2049 timeStamps=1 atBoot=0 colourIndex=4 delayTime=300 "
     "language='deu'",
     RestartDecoder | ColourChanged | OffsetChanged,
     "Error: Config[Line 6]: 'delta_y: -3' not taken: wants a number from 0 to 6\n"
     "Error: Config[Line 7]: 'delta_y: 0x2' not taken: wants a number from 0 to 6\n"
     "Error: Config[Line 8]: 'colorindex: -1' not taken: wants a number from 0 to 9\n"
     "Error: Config[Line 9]: 'colorindex: 1x2' not taken: wants a number from 0 to 9\n"
     "Error: Config[Line 10]: 'language: english' not taken: wants a language code (1st dan deu "
     "dut eng fin fra ita nor por spa swe)\n"
     "Error: Config[Line 11]: 'at_boot: 10' not taken: wants on, off, 1 or 0\n"
     "Error: Config[Line 12]: 'delay_time: 99999999999999999999' not taken: wants a number "
     "from 0 to 2147483647\n"
     "Error: Config[Line 13]: 'pmt2page: 999' not taken: wants a PMT PID from 16 to 8190 "
     "followed by a page from 100 to 899\n"
     "Error: Config[Line 14]: unknown key 'colour_index:'"},
    {"colour index out of range raises the flag only", "", "colorindex: 12\n", "", ColourChanged,
     "Error: Config[Line 1]: 'colorindex: 12' not taken: wants a number from 0 to 9"},
    {"unchanged values raise nothing but are traced", "",
     "verbose: 3\ndelta_y: 5\ncolorindex: 0\nlanguage: swe\nlanguage2: 1st\n", "traceLevel=3", 0,
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Set from Config[Line 2]: 'delta_y: 5'\n"
     "Set from Config[Line 3]: 'colorindex: 0'\n"
     "Set from Config[Line 4]: 'language: swe'\n"
     "Set from Config[Line 5]: 'language2: 1st'"},
    {"delay time alone gives no delay", "", "delay_time: 300\n", "delayTime=300", 0, ""},
    {"carriage returns stay only in words", "",
     "verbose: 3\r\nAT_BOOT: off\r\nauth: a:b\r\nfontfile: /f\r\n",
     "traceLevel=3 atBoot=0 webAuth='a:b\r' fontFile='/f\r'", 0,
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Set from Config[Line 2]: 'AT_BOOT: 0'\n"
     "Set from Config[Line 3]: 'auth: a:b\r'\n"
     "Set from Config[Line 4]: 'fontfile: /f\r'"},
    // A damaged line is not taken at all, not even the entry it seems to hold.
    {"NUL and other control bytes, random bytes and over-long lines", "",
     "verbose: 3\n\0language:\0 deu\nat_boot: \0off\n"s + std::string(1 << 20, 'x') +
         "\ndelta_y: 2\n# " + std::string(1 << 20, 'y') + "\nfontfile: /" +
         std::string(100000, 'f') + "\n\x9c\x01\xff\x7f delta_y: 4\xee\nlanguage: fra\x1b\n" +
         "fontfile: /" + std::string(4000, 'f') + "\n",
     "traceLevel=3 yOffset=2 fontFile='/" + std::string(4000, 'f') + "'", OffsetChanged,
     // Lines are judged before their entries are read.
     "Error: Config[Line 2]: control bytes, not taken\n"
     "Error: Config[Line 3]: control bytes, not taken\n"
     "Error: Config[Line 4]: longer than 4096 bytes, not taken\n"
     "Error: Config[Line 6]: longer than 4096 bytes, not taken\n"
     "Error: Config[Line 7]: longer than 4096 bytes, not taken\n"
     "Error: Config[Line 8]: control bytes, not taken\n"
     "Error: Config[Line 9]: control bytes, not taken\n"
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Set from Config[Line 5]: 'delta_y: 2'\n"
     "Set from Config[Line 10]: 'fontfile: /" +
         std::string(4000, 'f') + "'"},
    {"port of the GUI host in hexadecimal", "a=1\nwebifport=00001f90\n", "",
     "traceLevel=2 webPort=8080", 0, "Set from Config[Line 2]: 'webifport=00001f90 8080'", 2},
    {"'#' in the GUI host's file starts daemon keywords",
     "webifport=1F90\n#\nverbose: 3\n"
     "webifport=50\n",
     "", "traceLevel=3 webPort=8080", 0, "Set from Config[Line 3]: 'verbose: 3'"},
};

} // namespace

TEST_F(ConfigReaderTest, FirstReading) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        // Each case resets on its own, since SetUp runs only once for the whole loop.
        restoreDefaults();
        // Set after the reset, which would otherwise undo it.
        settings.traceLevel = c.startLevel;
        writeOrRemove(hostPath, c.hostFile);
        writeOrRemove(daemonPath, c.daemonFile);
        // 0 asks for a first reading, which takes both files.
        std::string trace = read(0);
        EXPECT_EQ(changedSettings(), c.changes);
        EXPECT_EQ(settings.stateFlags.get(), c.flags);
        EXPECT_EQ(trace, c.trace);
    }
}

namespace {

struct RereadCase {
    const char* name;
    std::string first, second; // the daemon's file before and after the change
    const char* changes;       // after both readings; the GUI host's file gives webPort 16
    uint32_t flags;            // raised by the re-read
    std::string trace;         // of the re-read
};

// From the first case: console and dvb_api in the re-read are neither applied nor traced, so
// traceSink=3 and dvbApi=3 stay. PMT PID 100 keeps page 888 while the new PID 200 is added.
const RereadCase rereadCases[] = {
    {"language change restarts the decoder; first-reading keys and pages stay",
     "verbose: 3\nconsole: 3\ndvb_api: 3\nlanguage: deu\npmt2page: 100 888\n",
     "verbose: 3\nconsole: 4\ndvb_api: 2\nlanguage: fra\npmt2page: 100 777\npmt2page: 200 899\n",
     "traceLevel=3 dvbApi=3 traceSink=3 webPort=16 language='fra' page[200]=899 page[100]=888",
     RestartDecoder,
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Set from Config[Line 4]: 'language: fra'\n"
     "Set from Config[Line 6]: 'pmt2page: 200'"},
    {"the same language again raises nothing", "verbose: 3\nlanguage: deu\n",
     "verbose: 3\nlanguage: deu\n", "traceLevel=3 webPort=16 language='deu'", 0,
     "Set from Config[Line 1]: 'verbose: 3'\n"
     "Set from Config[Line 2]: 'language: deu'"},
    {"keys no longer in the file keep their values", "delta_y: 2\nauth: u:p\n", "",
     "yOffset=2 webPort=16 webAuth='u:p'", 0, ""},
};

} // namespace

TEST_F(ConfigReaderTest, RereadAppliesOnlyTheDaemonsFileAgain) {
    // "10" is read as hexadecimal, hence webPort 16 in every expected change.
    root.writeFile(hostPath, "webifport=10\n");
    for (const RereadCase& c : rereadCases) {
        SCOPED_TRACE(c.name);
        restoreDefaults();
        root.writeFile(daemonPath, c.first);
        read(0);
        // Only the flags that the re-read raises are compared.
        settings.stateFlags.clear(~0u);
        // If this file were read it would give webPort 32; the expected 16 shows that the re-read
        // leaves it alone.
        root.writeFile(hostPath, "webifport=20\n"); // not read again
        root.writeFile(daemonPath, c.second);
        std::string trace = read(1);
        // Back to 10 for the next case's first reading.
        root.writeFile(hostPath, "webifport=10\n");
        EXPECT_EQ(changedSettings(), c.changes);
        EXPECT_EQ(settings.stateFlags.get(), c.flags);
        EXPECT_EQ(trace, c.trace);
    }
}

// Only a regular file is read: a FIFO would block the reading (and the daemon with it) until
// someone wrote to it. Each is refused at once and the present values stay.
TEST_F(ConfigReaderTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string notRegular =
        "Error: Config file is not a regular file: " + std::string(daemonPath);
    // A folder fails to open like a missing file. A FIFO and a symbolic link to a device are named
    // as not regular, so the link is judged by what it points to.
    struct Case {
        const char* name;
        std::function<int(const char* path)> make;
        // A reference to daemonError or to notRegular, both of which outlive the cases.
        const std::string& trace;
    } cases[] = {
        {"folder", [](const char* path) { return mkdir(path, 0755); }, daemonError},
        {"FIFO", [](const char* path) { return mkfifo(path, 0644); }, notRegular},
        {"link to a device", [](const char* path) { return symlink("/dev/zero", path); },
         notRegular},
    };
    // At level 3 any entry that was read would add a Set line, so a trace holding the error alone
    // shows that nothing was taken.
    settings.traceLevel = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A regular reading first sets yOffset to 2, the value the refused reading must leave in
        // place.
        root.writeFile(daemonPath, "delta_y: 2\n");
        readConfig(0);
        // The regular file is removed first, so mkdir, mkfifo or symlink does not meet an existing
        // path.
        std::remove(root.path(daemonPath).c_str());
        ASSERT_EQ(c.make(root.path(daemonPath).c_str()), 0);
        EXPECT_EQ(read(1), c.trace);
        EXPECT_EQ(settings.yOffset, 2);
        // rmdir takes away the folder and remove takes the other kinds; whichever call does not
        // apply just fails.
        rmdir(root.path(daemonPath).c_str());
        std::remove(root.path(daemonPath).c_str());
    }
}

TEST_F(ConfigReaderTest, UnreadableFileCannotBeOpened) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    settings.traceLevel = 3;
    root.writeFile(daemonPath, "delta_y: 2\n");
    readConfig(0);
    // Mode 0 comes after a successful reading, so the re-read cannot open the file and yOffset
    // keeps the 2 read before.
    chmod(root.path(daemonPath).c_str(), 0);
    EXPECT_EQ(read(1), daemonError);
    EXPECT_EQ(settings.yOffset, 2);
}
