#pragma once
// One decoding session, as the daemon runs it for a service: the chosen page on one teletext PID,
// the daemon's PES reader and page decoder, fed from the transport packets of that PID instead of
// the demultiplexer. Everything the page decoder posts goes to the renderer at once; after each
// PES packet the timeline learns its time stamp and what the screen now shows.

#include "display/page_decoder.h"
#include "stream/pes_reader.h"
#include "transport/pes_collector.h"

#include <cstdint>
#include <string>

class ScreenCells;
class SubtitleTimeline;

struct SessionScreen {
    ScreenCells& cells;
    SubtitleTimeline& timeline;
    const uint8_t* pixels; // null without pictures
    size_t pixelCount;
};

class DecodingSession {
  public:
    // page as magazine << 8 | tens << 4 | units. allUnits also decodes the data units marked as
    // ordinary teletext, which the daemon reads only for French under "fra_error:".
    DecodingSession(int pid, int page, const char* language, bool allUnits,
                    const SessionScreen& screen);
    DecodingSession(const DecodingSession&) = delete;
    DecodingSession& operator=(const DecodingSession&) = delete;

    int pid() const { return teletextPid; }
    int page() const { return decoder.page; }
    const char* languageCode() const { return language; }
    // A header of the page has been decoded.
    bool pageSeen() const { return seen; }
    size_t gaps() const { return collector.gaps(); }

    // One transport packet of the PID.
    void take(const uint8_t* packet) {
        collector.take(packet, [this](size_t size) { decode(size); });
    }
    // The end of the stream, or of the session.
    void finish();

  private:
    void decode(size_t size);

    int teletextPid;
    char language[8] = {};
    PageDecoderState decoder;
    PesReader reader; // its packet buffer is where the PES packets are gathered
    ts::PesCollector collector;
    SessionScreen screen;
    bool seen = false;
};
