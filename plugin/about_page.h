#pragma once
// What the About window shows, gathered without any widget: the installed daemon's version, the
// update server's answer, the daemon's status report and the contact lines. The About dialog
// puts line i of an AboutPage on its label i.

#include <cstddef>
#include <cstdio>
#include <string>

class config;
class version;

constexpr int aboutLineCount = 16;
// Lines 3 to 12; the window has no room for more below the contact lines.
constexpr int statusLinesShown = 10;
// The most characters one line of the window shows whole: its labels are 540 pixels wide, and
// the receiver's lettering takes 12 pixels a character at most. A longer text goes on over the
// lines below, broken after a blank where it can be.
constexpr size_t aboutLineWidth = 45;
// The update server's answer takes at most this many lines; the status report what is left.
constexpr int answerLinesShown = 4;

extern const char* const contactLine;

// Asks the daemon for a fresh status report: removes the old report file and sends SIGCHLD to
// the pid of the re-read script's "kill -USR1" line. Returns true when a live process was
// signalled.
bool request_status_report();
// The pid of the first line that begins with "kill -USR1 <pid>", or 0.
int reread_script_pid(FILE* script);

struct InstalledDaemon {
    char current[256]; // "Current: vers ... (...)" or "Current: old-fashioned"
    char number[64];   // the installed version, "0.00" when unknown
};
// Reads the first line the daemon's help option prints.
void read_installed_daemon(const char* daemonProgram, InstalledDaemon& installed);
// The same from that line; false (installed unchanged) when it has no "vers" followed by a ")".
bool parse_help_line(const char* line, InstalledDaemon& installed);

// The referer of the version query: the box ident, the installed version when it is not the
// plug-in's own, the plug-in's version and three stored settings, joined by "-".
void referer_text(char* buffer, size_t size, const char* ident, const char* installed,
                  config& settings);

// The lines of a status report that are shown: every line not beginning with "** ", in file
// order, newline included, the first ten of them.
struct StatusLines {
    StatusLines() = default;
    ~StatusLines();
    StatusLines(const StatusLines&) = delete;
    StatusLines& operator=(const StatusLines&) = delete;
    int count = 0;
    char* text[statusLinesShown] = {};
};
void read_status_lines(FILE* report, StatusLines& lines);

// The pieces of a text (its line end dropped) of at most `width` characters each, each broken
// after the last blank that fits, or inside a word longer than a line; at most `most` pieces
// (the rest is dropped). Returns how many were made; an empty text makes one empty piece.
int wrap_line(const char* text, size_t width, std::string* pieces, int most);

class AboutPage {
  public:
    // Everything the About handler does between its wait box and showing the window.
    void collect(const char* daemonProgram, config& settings, version& box, int answerBudgetMs);
    // The text of line i, null when the line is empty.
    const char* line(int i) const { return i >= 0 && i < aboutLineCount ? lines[i] : nullptr; }

  private:
    void layOut(const char* answer);
    // Puts the text on the next lines, wrapped; false (nothing put) when it would not fit
    // before line `end` or in `most` lines.
    bool put(const char* text, int most, int end);

    InstalledDaemon installed;
    StatusLines status;
    std::string texts[aboutLineCount];
    const char* lines[aboutLineCount] = {};
    int next = 0;
};
