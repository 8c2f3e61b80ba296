#pragma once
// The nine subtitles of page 889 of the French recording (the texts of the reference file, the
// time stamps of the stream), and reading them back from the emulator's screen and log.

#include "support/emulator_session.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct Subtitle {
    std::string first, second; // rows 20 and 22
    uint64_t pts = 0;
};

// The texts of the reference subtitles, two lines each, without their time stamps.
std::vector<Subtitle> referenceTexts();
// The time stamp of each subtitle of page 889: that of the first packet after an erasing header
// of the page that carries one of its boxed rows.
std::vector<uint64_t> recordedTimeStamps();
// Both together; empty when they do not pair up.
std::vector<Subtitle> frenchSubtitles();

// The two subtitle rows as the screen shows them now, trimmed.
std::pair<std::string, std::string> subtitleRows(const EmulatorSession& emu);

// Watches the subtitle rows page by page, the way a viewer would.
class SubtitleWatch {
  public:
    explicit SubtitleWatch(EmulatorSession& session) : emu(session) {}
    // The next page with both rows shown that differs from the last one returned, its pts the
    // clock of its drawing as the emulator logged it; an empty page when none came in time.
    Subtitle next(std::chrono::milliseconds timeout);

  private:
    EmulatorSession& emu;
    std::pair<std::string, std::string> last; // as last looked at
    Subtitle shown;                           // as last returned
};

// The clock of the last screen change logged before the last line holding mark, 0 when there
// was none since the mark before it. A page drawn while the emulator looks may be logged in
// pieces ("rows 17-21", "rows 20-23"), so any change counts.
uint64_t lastRowChangeBefore(const std::vector<std::string>& lines, const std::string& mark);

} // namespace testing_support
