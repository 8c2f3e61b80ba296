#pragma once
// Turns changes of the screen into subtitles with times. Each change of the screen takes the
// stream clock's time of the packet whose decoding made it.
//
// A subtitle is what the screen shows from the moment it shows text: rows added below text that
// stays belong to it (a page is sent row by row), and it ends when its text is erased or any of
// its rows is replaced. The same text shown again after a blank of at most mergeGap (a page sent
// again, with its erasure in a packet of its own) continues the subtitle before it.

#include "display/render_message.h"
#include "stream_clock.h"
#include "subtitle.h"

#include <cstdint>
#include <string>

class ScreenCells;

class SubtitleTimeline {
  public:
    static constexpr int64_t ticksPerSecond = StreamClock::ticksPerSecond;
    static constexpr int64_t mergeGap = ticksPerSecond / 5;
    // A subtitle still shown when the stream ends at the time it appeared is given this long.
    static constexpr int64_t shortestEnding = ticksPerSecond;

    SubtitleTimeline(SubtitleSink sink, bool keepPictures, const StreamClock& clock);
    // The screen as it stands after the packet; pixels (may be null) are its picture.
    void screenChanged(const ScreenCells& screen, const uint8_t* pixels, size_t pixelCount);
    // The end of the stream: the subtitle on screen ends at the last time the stream reached.
    void finish();

    int written() const { return count; }

  private:
    void endSubtitle(int64_t at);
    bool onlyAddsRows(const ScreenCells& screen) const;

    SubtitleSink sink;
    bool pictures;
    const StreamClock& clock;
    int64_t lastEvent = 0; // the time of the last change: changes never go back in time

    std::string shownRows[renderRows]; // the rows of the subtitle on screen
    bool showing = false;
    Subtitle current;
    Subtitle previous; // held back while the next one may still continue it
    bool havePrevious = false;
    int count = 0;
};
