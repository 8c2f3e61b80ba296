#include "subtitle_timeline.h"

#include "screen_cells.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint64_t ptsMask = (uint64_t{1} << 33) - 1;

} // namespace

SubtitleTimeline::SubtitleTimeline(SubtitleSink subtitleSink, bool keepPictures)
    : sink(subtitleSink), pictures(keepPictures) {}

void SubtitleTimeline::clock(uint64_t pts) {
    pts &= ptsMask;
    if (!clockStarted) {
        clockStarted = true;
        lastPts = pts;
        return;
    }
    // The step as a signed 33-bit difference, so that the wrap of the clock counts as a step on.
    auto step = static_cast<int64_t>((pts - lastPts) & ptsMask);
    if (step >= (int64_t{1} << 32))
        step -= int64_t{1} << 33;
    lastPts = pts;
    if (step < -greatestStepBack)
        step = 0;
    elapsed += step;
}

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
    int64_t at = std::max(elapsed, lastEvent);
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
    if (showing)
        endSubtitle(std::max(elapsed, lastEvent));
    if (havePrevious) {
        sink.write(previous);
        ++count;
        havePrevious = false;
    }
}
