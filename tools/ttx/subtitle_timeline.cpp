/*
 * Turns the rows of the screen after each decoded packet into timed subtitles. screenChanged
 * starts, extends or ends the subtitle on screen, endSubtitle closes it, and finish ends what is
 * left when the stream ends. A closed subtitle is held as previous and written to the sink only
 * when the next one ends without continuing it, so a page sent again after a short blank stays one
 * entry. Times come from the shared stream clock, and lastEvent keeps them from going back.
 */
#include "subtitle_timeline.h"

#include "screen_cells.h"

#include <algorithm>
#include <utility>

SubtitleTimeline::SubtitleTimeline(SubtitleSink subtitleSink, bool keepPictures,
                                   const StreamClock& streamClock)
    : sink(subtitleSink), pictures(keepPictures), clock(streamClock) {}

void SubtitleTimeline::screenChanged(const ScreenCells& screen, const uint8_t* pixels,
                                     size_t pixelCount) {
    bool blank = true;
    bool same = true;
    for (int row = 0; row < renderRows; ++row) {
        const std::string& text = screen.rowText(row);
        blank &= text.empty();
        same &= text == shownRows[row];
    }
    if (showing && same)
        return;
    // A change takes the clock's time, but never a time earlier than the last change, so a stamp
    // that steps back cannot make a subtitle end before it began.
    int64_t at = std::max(clock.now(), lastEvent);
    lastEvent = at;
    if (showing && (blank || !onlyAddsRows(screen)))
        endSubtitle(at);
    if (blank)
        return;
    if (!showing) {
        current.start = at;
        showing = true;
    }
    current.text.clear();
    for (int row = 0; row < renderRows; ++row) {
        shownRows[row] = screen.rowText(row);
        if (shownRows[row].empty())
            continue;
        if (!current.text.empty())
            current.text += '\n';
        current.text += shownRows[row];
    }
    if (pictures && pixels)
        current.picture.assign(pixels, pixels + pixelCount);
}

bool SubtitleTimeline::onlyAddsRows(const ScreenCells& screen) const {
    for (int row = 0; row < renderRows; ++row)
        if (!shownRows[row].empty() && shownRows[row] != screen.rowText(row))
            return false;
    return true;
}

void SubtitleTimeline::endSubtitle(int64_t at) {
    showing = false;
    current.end = at;
    for (std::string& row : shownRows)
        row.clear();
    // Example: previous ended at 9000 and the same text starts again at 27000; the gap of 18000
    // equals mergeGap (90000 / 5), so previous just takes the new end.
    if (havePrevious && previous.text == current.text && current.start - previous.end <= mergeGap) {
        previous.end = current.end; // the same page again: one subtitle
        return;
    }
    if (havePrevious) {
        sink.write(previous);
        ++count;
    }
    std::swap(previous, current);
    havePrevious = true;
}

void SubtitleTimeline::finish() {
    if (showing) {
        int64_t end = std::max(clock.last(), lastEvent);
        // When the stream's last time is not after the subtitle's start, it ends shortestEnding
        // (one second) after its start, so its end always lies after its start.
        endSubtitle(end > current.start ? end : current.start + shortestEnding);
    }
    if (havePrevious) {
        sink.write(previous);
        ++count;
        havePrevious = false;
    }
}
