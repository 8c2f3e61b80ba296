#pragma once
// Turns changes of the screen into subtitles with times. The clock is the time stamps of the PES
// packets decoded, counted from the first one; each change of the screen takes the time of the
// packet whose decoding made it.
//
// A subtitle is what the screen shows from the moment it shows text: rows added below text that
// stays belong to it (a page is sent row by row), and it ends when its text is erased or any of
// its rows is replaced. The same text shown again after a blank of at most mergeGap (a page sent
// again, with its erasure in a packet of its own) continues the subtitle before it.

#include "display/render_message.h"
#include "subtitle.h"

#include <cstdint>
#include <string>

class ScreenCells;

class SubtitleTimeline {
  public:
    static constexpr int64_t ticksPerSecond = 90000;
    static constexpr int64_t mergeGap = ticksPerSecond / 5;
    // A time stamp further back than this starts a new stretch of the stream (a recording joined
    // to another) that goes on from the time reached, so that times never run backwards.
    static constexpr int64_t greatestStepBack = ticksPerSecond;

    SubtitleTimeline(SubtitleSink sink, bool keepPictures);

    // The 33-bit time stamp of the PES packet just decoded.
    void clock(uint64_t pts);
    // The screen as it stands after the packet; pixels (may be null) are its picture.
    void screenChanged(const ScreenCells& screen, const uint8_t* pixels, size_t pixelCount);
    // The end of the stream: the subtitle on screen ends at the last time stamp.
    void finish();

    int64_t now() const { return elapsed; }
    int written() const { return count; }

  private:
    void endSubtitle(int64_t at);
    bool onlyAddsRows(const ScreenCells& screen) const;

    SubtitleSink sink;
    bool pictures;
    bool clockStarted = false;
    uint64_t lastPts = 0;
    int64_t elapsed = 0;   // ticks since the first time stamp
    int64_t lastEvent = 0; // the time of the last change: changes never go back in time

    std::string shownRows[renderRows]; // the rows of the subtitle on screen
    bool showing = false;
    Subtitle current;
    Subtitle previous; // held back while the next one may still continue it
    bool havePrevious = false;
    int count = 0;
};
