// The About page's contents: the status request, the installed version from the daemon's help
// line, the referer, the status lines and the layout of the sixteen lines.

#include "plugin/about_page.h"
#include "plugin/config.h"
#include "plugin/version.h"
#include "support/rooted_fixture.h"
#include "support/tiny_web_server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using namespace std::string_literals;

namespace {

const char* const rereadScript = "/var/bin/cfg_quilp_text";
const char* const statusFile = "/tmp/quilp_text.status";

// Wraps the report in a read-only memory stream and hands it to read_status_lines. It returns the
// first lines.count entries of lines.text. Each kept line still carries its '\n', and the cases
// below expect only lines starting with "** " to be dropped.
std::vector<std::string> shownLines(const std::string& report) {
    FILE* file = fmemopen(const_cast<char*>(report.data()), report.size(), "r");
    StatusLines lines;
    read_status_lines(file, lines);
    std::fclose(file);
    return std::vector<std::string>(lines.text, lines.text + lines.count);
}

// The test process stands in for the daemon: on a SIGCHLD sent to it (not one of a child that
// ended) it writes a status report, as the daemon does, to the host path in reportPath.
const std::string report = "Teletext subtitle available:\n fra\n JUST NOW:\n** PMT: 100\n";
// This is filled by SetUp before the handler is installed, and writeReport only reads it. It holds
// the host path that the rooted status file maps to.
char reportPath[4096];
// Tests point this at a longer report before the status request, and SetUp points it back at the
// short report for each test.
const std::string* reportText = &report;
std::atomic<int> statusRequests{0};

// Stands in for the daemon's status handler. It uses only open, write and close inside the
// handler. O_TRUNC replaces whatever report the file held before.
void writeReport(int, siginfo_t* info, void*) {
    // A SIGCHLD from a child that ended carries a child code, not SI_USER. This covers the child
    // forked by pidOfAnEndedProcess and the fake daemon's shell. Only a kill() sent by
    // request_status_report produces a report.
    if (info->si_code != SI_USER)
        return;
    ++statusRequests;
    int fd = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        // The byte count is ignored: a short write just leaves a report the tests will see as
        // wrong.
        ssize_t written = write(fd, reportText->data(), reportText->size());
        (void)written;
        close(fd);
    }
}

// Installs writeReport as the SIGCHLD handler for each test and restores the saved disposition
// afterwards. It also clears the update-server variable that some tests set.
class PluginAboutPageTest : public RootedFixture {
  protected:
    void SetUp() override {
        RootedFixture::SetUp();
        // Copies the rooted path into the fixed buffer the handler reads; a path past 4095 bytes
        // would be cut short.
        std::snprintf(reportPath, sizeof reportPath, "%s", root.path(statusFile).c_str());
        statusRequests = 0;
        reportText = &report;
        // SA_SIGINFO is what hands writeReport the siginfo_t whose si_code it tests. The old
        // disposition goes into previous for TearDown.
        struct sigaction action = {};
        action.sa_sigaction = writeReport;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGCHLD, &action, &previous);
    }
    void TearDown() override {
        sigaction(SIGCHLD, &previous, nullptr);
        // Keeps a server port set by one test from reaching the next test's update query.
        unsetenv("QUILP_UPDATE_SERVER");
        RootedFixture::TearDown();
    }
    // Writes a reread script whose "kill -USR1 <pid>" line names pid. reread_script_pid takes the
    // daemon's pid from that line.
    void writeRereadScript(int pid) {
        root.writeFile(rereadScript, "#! /bin/sh\nkill -USR1 " + std::to_string(pid) +
                                         "\n# created by quilp_text version 0.42\n");
    }
    // A daemon program whose help option prints helpLine first.
    std::string fakeDaemon(const std::string& helpLine) {
        // The shell script prints helpLine literally through printf '%s\n', then a usage line. The
        // About page parses only the first of these lines.
        root.writeFile("/var/bin/quilp_text", "#!/bin/sh\nprintf '%s\\n' '" + helpLine +
                                                  "'\necho ' usage: quilp_text [options]'\n");
        // Made executable so the About page can run it. The returned host path is what collect is
        // given.
        chmod(root.path("/var/bin/quilp_text").c_str(), 0755);
        return root.path("/var/bin/quilp_text");
    }

    struct sigaction previous = {};
};

// A pid that no process has any more.
int pidOfAnEndedProcess() {
    // The child exits at once and is reaped, so its pid no longer names a live process. Its end
    // raises a SIGCHLD that writeReport ignores.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST(PluginAboutStatus, ShownStatusLines) {
    std::string hundreds;
    // Three hundred lines, of which only the first ten are expected back.
    for (int i = 0; i < 300; ++i)
        hundreds += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string report;
        std::vector<std::string> shown;
    };
    // The 20000-byte line shows a line is not split at any buffer size. The empty report gives no
    // lines at all.
    const Case cases[] = {
        {"the PMT line is left out", "a\n** PMT: 100\nb\n", {"a\n", "b\n"}},
        {"only a line that begins with it", " ** x\n**x\n** \n", {" ** x\n", "**x\n"}},
        {"the first ten of hundreds",
         hundreds,
         {"line 0\n", "line 1\n", "line 2\n", "line 3\n", "line 4\n", "line 5\n", "line 6\n",
          "line 7\n", "line 8\n", "line 9\n"}},
        {"a long line stays one line",
         std::string(20000, 'x') + "\nend",
         {std::string(20000, 'x') + "\n", "end"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownLines(c.report), c.shown);
    }
}

TEST(PluginAboutStatus, TheInstalledVersionFromTheHelpLine) {
    struct Case {
        const char* line;
        const char* current; // null: no usable line
        const char* number;
    };
    // In these cases a line is usable only when a ')' follows "vers". current runs from "vers" up
    // to that first ')', and number is the text after "vers " up to the next blank. So "vers 0.5)"
    // gives "0.5)", and "vers)" gives an empty number.
    const Case cases[] = {
        {"quilp_text vers 0.42 (Jul 12 2006)\n", "Current: vers 0.42 (Jul 12 2006)", "0.42"},
        {"xvers 1.0 (a) (b)", "Current: vers 1.0 (a)", "1.0"},
        {"vers 0.5)", "Current: vers 0.5)", "0.5)"},
        {"vers)", "Current: vers)", ""},
        {") vers 1.0", nullptr, nullptr},
        {"version 1.0", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Zeroed so current and number start null; they are read only when parsing succeeds.
        InstalledDaemon installed = {};
        EXPECT_EQ(parse_help_line(c.line, installed), c.current != nullptr);
        if (c.current) {
            EXPECT_STREQ(installed.current, c.current);
            EXPECT_STREQ(installed.number, c.number);
        }
    }
}

TEST(PluginAboutStatus, ThePidOfTheRereadScript) {
    // The pid comes from the first line that starts exactly with "kill -USR1 ". A USR2 line is
    // skipped, and a leading blank or no such line gives 0.
    const std::pair<std::string, int> cases[] = {
        {"#! /bin/sh\nkill -USR1 123\n# created by quilp_text version 0.42\n", 123},
        {"kill -USR2 5\nkill -USR1 6\nkill -USR1 7\n", 6},
        {" kill -USR1 5\n", 0},
        {"#! /bin/sh\n", 0},
    };
    for (const auto& [script, pid] : cases) {
        SCOPED_TRACE(script);
        FILE* file = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
        EXPECT_EQ(reread_script_pid(file), pid);
        std::fclose(file);
    }
}

TEST_F(PluginAboutPageTest, TheStatusRequestSignalsOnlyAProcessOfItsOwn) {
    struct Case {
        const char* name;
        int pid; // -1: no script
        bool signalled;
    };
    // pidOfAnEndedProcess() runs once, while the table is built. The "pid 0" case guards against
    // kill(0, …), which would signal the whole process group.
    const Case cases[] = {{"the daemon", getpid(), true},
                          {"no script", -1, false},
                          {"pid 0 would be the host's process group", 0, false},
                          {"a process that has ended", pidOfAnEndedProcess(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's script so the "no script" case really has none.
        unlink(root.path(rereadScript).c_str());
        if (c.pid >= 0)
            writeRereadScript(c.pid);
        // Seeded with an old report. The empty text expected when nothing is signalled shows that
        // request_status_report leaves no stale report behind.
        root.writeFile(statusFile, "old report\n");
        statusRequests = 0;
        EXPECT_EQ(request_status_report(), c.signalled);
        // A signal a process sends to itself is delivered before kill returns, so the handler has
        // already run here.
        EXPECT_EQ(statusRequests, c.signalled ? 1 : 0);
        EXPECT_EQ(root.readFile(statusFile), c.signalled ? report : "");
    }
}

TEST_F(PluginAboutPageTest, ThePageLinesInOrder) {
    TinyWebServer server([](const std::string&) { return TinyWebServer::Reply{"Latest 0.43!"}; });
    setenv("QUILP_UPDATE_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    root.writeFile("/var/etc/quilp_text.cfg", "language: fra\naudio_change: on\n");
    const std::vector<std::string> running = {
        "Teletext subtitle available:",        " fra",   " JUST NOW:", "",
        "Please send TRs (trouble reports) to:", contactLine};
    const std::vector<std::string> stopped = {"",
                                              "Please send TRs (trouble reports) to:", contactLine};
    struct Case {
        const char* name;
        const char* helpLine; // null: no daemon program
        bool daemonAlive;
        const char* current;
        const char* referer;
        std::vector<std::string> fromLine3;
    };
    // The referer carries the installed number, then the plug-in's own 0.42 only when the two
    // differ; a missing version is written 0.00. "fra" comes from the config file, while "eng" and
    // "on" are defaults and audio_change. Without a live daemon only the blank and contact lines
    // follow the separator.
    const Case cases[] = {
        {"the plug-in's own version: five fields", "quilp_text vers 0.42 (Jul 12 2006)", true,
         "Current: vers 0.42 (Jul 12 2006)", "<DMxxxx>-<nim>-<rev>-<vers>-0.42-fra-eng-on",
         running},
        {"another version: six fields", "quilp_text vers 0.41 (Jan 1 2006)", true,
         "Current: vers 0.41 (Jan 1 2006)", "<DMxxxx>-<nim>-<rev>-<vers>-0.41-0.42-fra-eng-on",
         running},
        {"no usable help line", "quilp_text", false, "Current: old-fashioned",
         "<DMxxxx>-<nim>-<rev>-<vers>-0.00-0.42-fra-eng-on", stopped},
        {"no daemon program", nullptr, false, "Current: old-fashioned",
         "<DMxxxx>-<nim>-<rev>-<vers>-0.00-0.42-fra-eng-on", stopped},
    };
    config settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A dead pid means no status request can succeed, which gives the stopped layout.
        writeRereadScript(c.daemonAlive ? getpid() : pidOfAnEndedProcess());
        std::string program = c.helpLine ? fakeDaemon(c.helpLine) : "";
        version box;
        AboutPage page;
        page.collect(c.helpLine ? program.c_str() : nullptr, settings, box, 2000);
        EXPECT_STREQ(page.line(0), c.current);
        EXPECT_STREQ(page.line(1), "Latest 0.43");
        EXPECT_STREQ(page.line(2), " - - - - - - - - - - - - - - - - - - - - - - - - - -");
        // A null line is compared as empty text, so the blank before the contact lines may be
        // either.
        for (size_t i = 0; i < c.fromLine3.size(); ++i)
            EXPECT_EQ(page.line(3 + static_cast<int>(i)) ? page.line(3 + static_cast<int>(i)) : "",
                      c.fromLine3[i])
                << "line " << 3 + i;
        for (int i = 3 + static_cast<int>(c.fromLine3.size()); i < aboutLineCount; ++i)
            EXPECT_EQ(page.line(i), nullptr) << "line " << i;
        // The last request the server received is this case's, since each collect queries it.
        std::string request = server.requests().back();
        EXPECT_NE(request.find("\r\nReferer: "s + c.referer + "\r\n"), std::string::npos)
            << request;
    }
}

TEST_F(PluginAboutPageTest, TenStatusLinesFillTheWindow) {
    std::string longReport;
    for (int i = 0; i < 200; ++i)
        longReport += "status " + std::to_string(i) + "\n";
    reportText = &longReport;
    writeRereadScript(getpid());
    setenv("QUILP_UPDATE_SERVER", ("127.0.0.1:" + std::to_string(unusedPort())).c_str(), 1);
    config settings;
    version box;
    AboutPage page;
    page.collect(nullptr, settings, box, 200);
    EXPECT_EQ(page.line(1), nullptr); // the server is down: no answer
    for (int i = 0; i < statusLinesShown; ++i)
        EXPECT_EQ(page.line(3 + i), "status " + std::to_string(i));
    EXPECT_EQ(page.line(13), nullptr);
    EXPECT_STREQ(page.line(14), "Please send TRs (trouble reports) to:");
    EXPECT_STREQ(page.line(15), contactLine);
}

TEST(PluginAboutStatus, LongLinesAreWrappedAfterABlank) {
    struct Case {
        const char* text;
        size_t width;
        int most;
        std::vector<std::string> pieces;
    };
    // With width 10, "one two " is 8 bytes and adding "three" would make 13, so the break goes
    // after the blank. "three four" is exactly 10 and fits. A word longer than the width, like
    // "bcdefghijklmnop", is cut at 10. most caps the pieces, and text past it is dropped.
    const Case cases[] = {
        {"short\n", 10, 4, {"short"}},
        {"", 10, 4, {""}},
        {"one two three four", 10, 4, {"one two ", "three four"}},
        {"one two three fours", 10, 4, {"one two ", "three ", "fours"}},
        {"exactly10!", 10, 4, {"exactly10!"}},
        {"abcdefghijklmnopqrstuvwxyz", 10, 4, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"a bcdefghijklmnop", 10, 4, {"a ", "bcdefghijk", "lmnop"}},
        {"one two three four five six", 8, 2, {"one two ", "three "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Eight slots cover the largest most in the cases.
        std::string pieces[8];
        int made = wrap_line(c.text, c.width, pieces, c.most);
        EXPECT_EQ(std::vector<std::string>(pieces, pieces + made), c.pieces);
    }
}

// Every line of the page fits the window's width; a long answer and long status lines go on
// over the lines below, and the contact lines stay at the bottom.
TEST_F(PluginAboutPageTest, LongTextsAreShownWhole) {
    const std::string answer = "Latest version 0.43 is out, see the update page; you are up to "
                               "date with 0.42 and need not install it";
    // The 600-byte line appears nowhere in the expected text, yet the line after it does.
    std::string longReport = "Teletext subtitle available:\n fra deu\n JUST NOW:\n"
                             "uptime: 20:05 m,  channel up: 3:02 m and a little more time\n" +
                             std::string(600, 'x') + "\nDecoding 'fra' (889)\n";
    reportText = &longReport;
    writeRereadScript(getpid());
    TinyWebServer server([&](const std::string&) { return TinyWebServer::Reply{answer + "!"}; });
    setenv("QUILP_UPDATE_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    config settings;
    version box;
    AboutPage page;
    page.collect(nullptr, settings, box, 2000);
    std::string shown;
    for (int i = 0; i < aboutLineCount; ++i) {
        const char* line = page.line(i);
        // The separator is a row of dashes, shown as far as it goes.
        if (line && std::strncmp(line, " - - ", 5) != 0) {
            EXPECT_LE(std::strlen(line), aboutLineWidth) << line;
        }
        // Joins the lines with '|' so a null line and an empty one both show as nothing between
        // two bars.
        shown += std::string(line ? line : "") + "|";
    }
    EXPECT_EQ(shown, "Current: old-fashioned|"
                     "Latest version 0.43 is out, see the update |"
                     "page; you are up to date with 0.42 and need |"
                     "not install it|"
                     " - - - - - - - - - - - - - - - - - - - - - - - - - -|"
                     "Teletext subtitle available:| fra deu| JUST NOW:|"
                     "uptime: 20:05 m,  channel up: 3:02 m and a |little more time|"
                     "Decoding 'fra' (889)||"
                     "Please send TRs (trouble reports) to:|" + std::string(contactLine) + "|||");
}
