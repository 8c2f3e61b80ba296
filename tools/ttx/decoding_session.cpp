#include "decoding_session.h"

#include "display/screen_rows.h"
#include "screen_cells.h"
#include "subtitle_timeline.h"

#include <cstdio>
#include <cstring>

DecodingSession::DecodingSession(int pid, int page, const char* code, bool allUnits,
                                 const SessionScreen& sessionScreen)
    : teletextPid(pid), reader(decoder), collector(reader.pesBuffer, sizeof reader.pesBuffer),
      screen(sessionScreen) {
    std::snprintf(language, sizeof language, "%s", code);
    decoder.magazine = page >> 8;
    decoder.page = page;
    // The daemon's own switch for units of id 2; "fra_error:" turns it on only for French.
    reader.french = allUnits || std::strcmp(language, "fra") == 0;
    postTextCommand(SetLanguage, language);
}

void DecodingSession::decode(size_t size) {
    reader.decodePacket(static_cast<int>(size));
    uint64_t pts;
    if (ts::pesPresentationTime(reader.pesBuffer, size, pts))
        screen.timeline.clock(pts);
    seen |= decoder.headerPage == decoder.page;
    if (screen.cells.takeChange())
        screen.timeline.screenChanged(screen.cells, screen.pixels, screen.pixelCount);
}

void DecodingSession::finish() {
    collector.finish([this](size_t size) { decode(size); });
}
