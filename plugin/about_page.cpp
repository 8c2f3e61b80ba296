/*
 * Gathers what the about page shows and lays it out as fixed lines. collect() first signals the
 * pid found in the reread script to ask for a status report. It then reads the installed daemon's
 * version from its -h output and runs the version query with a referer built from the versions and
 * the language settings. Finally it waits briefly for the report and reads its lines. layOut()
 * wraps the version line, the answer and the status lines into the page's line slots, keeping the
 * last three slots for the contact lines.
 */
#include "plugin/about_page.h"

#include "common/daemon_paths.h"
#include "platform/root_path.h"
#include "plugin/config.h"
#include "plugin/daemon_process.h"
#include "plugin/line_reader.h"
#include "plugin/plugin_state.h"
#include "plugin/version.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const char* const contactLine = "       reports@quilp-text.org";

namespace {

const char* const separatorLine = " - - - - - - - - - - - - - - - - - - - - - - - - - -";

// A signalled daemon writes its report at once; this is how long the page waits for it when
// the version query was quicker.
constexpr int reportWaitMs = 1000;

// Checks for the report file every 20 ms: true as soon as it exists, false once the waited time
// reaches the limit. With 1000 ms that makes at most 51 checks.
bool waitForReport(int milliseconds) {
    platform::RootedPath report(statusFilePath);
    for (int waited = 0; access(report, F_OK) != 0; waited += 20) {
        if (waited >= milliseconds)
            return false;
        usleep(20 * 1000);
    }
    return true;
}

} // namespace

// Frees each strdup'd line; slots at or past count are not touched.
StatusLines::~StatusLines() {
    for (int i = 0; i < count; ++i)
        std::free(text[i]);
}

int reread_script_pid(FILE* script) {
    LineReader lines(script);
    while (lines.next()) {
        int pid = 0;
        // The first line that matches "kill -USR1 <number>" gives the pid; earlier lines are
        // skipped, and no such line gives 0.
        if (std::sscanf(lines.text(), "kill -USR1 %d", &pid) == 1)
            return pid;
    }
    return 0;
}

bool request_status_report() {
    FILE* script = std::fopen(platform::RootedPath(rereadScriptPath), "re");
    // The old report is removed before asking, so a report file found later was written after the
    // request.
    unlink(platform::RootedPath(statusFilePath));
    if (!script)
        return false;
    int pid = reread_script_pid(script);
    std::fclose(script);
    // 0 or a negative number would signal the host's own process group or every process.
    return pid > 0 && kill(pid, SIGCHLD) == 0;
}

bool parse_help_line(const char* line, InstalledDaemon& installed) {
    // For "x (vers 1.23 beta)", current becomes "Current: vers 1.23 beta)" and number becomes
    // "1.23". Without a ")" after "vers", the line is rejected and the defaults stay.
    const char* vers = std::strstr(line, "vers");
    const char* close = vers ? std::strchr(vers, ')') : nullptr;
    if (!close)
        return false;
    std::snprintf(installed.current, sizeof installed.current, "Current: %.*s",
                  static_cast<int>(close + 1 - vers), vers);
    const char* number = vers + 5; // at most just past the ")", which follows "vers"
    size_t length = std::strcspn(number, " ");
    // The number stops at the first blank and never runs past the ")": "vers 1.5)" gives "1.5)".
    length = std::min(length, static_cast<size_t>(close + 1 - number));
    std::snprintf(installed.number, sizeof installed.number, "%.*s", static_cast<int>(length),
                  number);
    return true;
}

void read_installed_daemon(const char* daemonProgram, InstalledDaemon& installed) {
    // These defaults stay when no program is given, the command does not fit, popen fails or the
    // first help line has no version.
    std::snprintf(installed.current, sizeof installed.current, "Current: old-fashioned");
    std::snprintf(installed.number, sizeof installed.number, "0.00");
    char command[4 * PATH_MAX + 16];
    if (!daemonProgram || !shell_command(command, sizeof command, daemonProgram, "-h"))
        return;
    FILE* help = popen(command, "r");
    if (!help)
        return;
    LineReader lines(help);
    // Only the first line of the help output is read.
    if (lines.next())
        parse_help_line(lines.text(), installed);
    pclose(help);
}

void referer_text(char* buffer, size_t size, const char* ident, const char* installed,
                  config& settings) {
    const char* language = settings.get_org("language:");
    const char* audioLanguage = settings.get_org("audio_language:");
    const char* audioChange = settings.get_org("audio_change:");
    // When the installed number equals the plug-in's version it appears once; otherwise both are
    // given, the installed one first.
    if (std::strcmp(installed, pluginVersionText) == 0)
        std::snprintf(buffer, size, "%s-%s-%s-%s-%s", ident, pluginVersionText, language,
                      audioLanguage, audioChange);
    else
        std::snprintf(buffer, size, "%s-%s-%s-%s-%s-%s", ident, installed, pluginVersionText,
                      language, audioLanguage, audioChange);
}

void read_status_lines(FILE* report, StatusLines& lines) {
    LineReader reader(report);
    // Lines that begin with "** " are skipped and not counted; reading stops once statusLinesShown
    // lines are kept.
    while (lines.count < statusLinesShown && reader.next())
        if (std::strncmp(reader.text(), "** ", 3) != 0)
            lines.text[lines.count++] = strdup(reader.text());
}

void AboutPage::collect(const char* daemonProgram, config& settings, version& box, int budgetMs) {
    // The report is requested before the slower steps so the daemon can write it meanwhile. The
    // extra wait happens only if the signal was sent.
    bool signalled = request_status_report();
    read_installed_daemon(daemonProgram, installed);
    char referer[queryBufferSize];
    referer_text(referer, sizeof referer, box.get_version(), installed.number, settings);
    const char* answer = box.next_version(referer, box.get_browser(), budgetMs);
    if (signalled)
        waitForReport(reportWaitMs);
    // A missing report, because no signal was sent or it came too late, leaves status empty.
    if (FILE* report = std::fopen(platform::RootedPath(statusFilePath), "re")) {
        read_status_lines(report, status);
        std::fclose(report);
    }
    layOut(answer);
}

int wrap_line(const char* text, size_t width, std::string* pieces, int most) {
    // Only text up to the first line break is wrapped. With width 10, "abc defghij klm" gives "abc
    // ", "defghij " and "klm". A word longer than the width is cut at the width. Empty text still
    // gives one empty piece, and pieces past most are dropped.
    size_t length = std::strcspn(text, "\r\n");
    int made = 0;
    do {
        size_t piece = std::min(length, width);
        if (piece < length) { // break after the last blank that fits, if there is one
            size_t blank = piece;
            while (blank > 0 && text[blank - 1] != ' ')
                --blank;
            if (blank > 0)
                piece = blank;
        }
        pieces[made++].assign(text, piece);
        text += piece;
        length -= piece;
    } while (length > 0 && made < most);
    return made;
}

bool AboutPage::put(const char* text, int most, int end) {
    std::string pieces[aboutLineCount];
    int made = wrap_line(text, aboutLineWidth, pieces, std::min(most, aboutLineCount));
    // All or nothing: if the pieces do not all fit before end, nothing is added and false is
    // returned.
    if (next + made > end)
        return false;
    for (int i = 0; i < made; ++i) {
        texts[next] = pieces[i];
        lines[next] = texts[next].c_str();
        ++next;
    }
    return true;
}

void AboutPage::layOut(const char* answer) {
    // The contact lines always show: the empty line and the two below it.
    const int statusEnd = aboutLineCount - 3;
    next = 0;
    // The installed daemon's version takes at most two lines.
    put(installed.current, 2, statusEnd);
    // Without an answer, one empty line takes its place.
    if (answer)
        put(answer, answerLinesShown, statusEnd);
    else
        lines[next++] = nullptr;
    // A row of dashes: shown as far as the window reaches, never wrapped.
    lines[next++] = separatorLine;
    // Whole status lines, as many as fit; one too long for the room left is left out.
    for (int i = 0; i < status.count; ++i)
        put(status.text[i], statusEnd, statusEnd);
    // An empty line, then the request and the address, fill the three slots that statusEnd keeps
    // free.
    lines[next++] = nullptr;
    lines[next++] = "Please send TRs (trouble reports) to:";
    lines[next++] = contactLine;
}
