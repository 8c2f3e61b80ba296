/*
 * Joins one page's decoding session to its own screen and timeline. Each PES packet is decoded,
 * and when the cells report a change, the timeline gets the screen's rows and, if pictures are
 * wanted, its pixels. A holding track's timeline writes to hold instead of the sink. hold keeps
 * each subtitle with its picture packed into runs, and release unpacks them and writes them to the
 * sink in order.
 */
#include "subtitle_track.h"

#include "config/settings.h"
#include "stream_clock.h"

#include <algorithm>

namespace {

// A screen is mostly transparent: runs of equal bytes keep a held picture small.
std::vector<uint8_t> toRuns(const std::vector<uint8_t>& picture) {
    // Each run is a pair (length, value) with a length of 1 to 255, so longer stretches are split:
    // 300 zero bytes give 255,0 then 45,0.
    std::vector<uint8_t> runs;
    for (size_t at = 0; at < picture.size();) {
        size_t length = 1;
        while (length < 255 && at + length < picture.size() && picture[at + length] == picture[at])
            ++length;
        runs.push_back(static_cast<uint8_t>(length));
        runs.push_back(picture[at]);
        at += length;
    }
    return runs;
}

std::vector<uint8_t> fromRuns(const std::vector<uint8_t>& runs) {
    std::vector<uint8_t> picture;
    // Undoes toRuns pair by pair; an odd byte left at the end is ignored.
    for (size_t at = 0; at + 1 < runs.size(); at += 2)
        picture.insert(picture.end(), runs[at], runs[at + 1]);
    return picture;
}

} // namespace

// Members are built in the order the header declares them: cells and pixels before the renderer
// that uses them, and the renderer before the session that is given it. Pixels are only allocated
// when pictures are wanted, and an empty buffer gives the renderer a null pointer.
SubtitleTrack::SubtitleTrack(const TrackChoice& trackChoice, SubtitleSink subtitleSink,
                             bool holding, bool pictures, int colourIndex, const StreamClock& clock,
                             const Settings& options)
    : chosen(trackChoice), sink(subtitleSink),
      pixels(pictures ? static_cast<size_t>(screenWidth) * screenHeight : 0),
      screen(options, pixels.empty() ? nullptr : pixels.data(), screenWidth, screenHeight,
             cells.observer()),
      timeline(holding ? SubtitleSink(hold, this) : subtitleSink, pictures, clock),
      decoding({screen, options}, trackChoice.pid, trackChoice.page, trackChoice.allUnits) {
    screen.setColour(colourTable[colourIndex]);
    screen.setLanguage(chosen.language.c_str());
}

SubtitleTrack::~SubtitleTrack() = default;

void SubtitleTrack::decode(const uint8_t* pes, size_t size) {
    decoding.decode(pes, size);
    screenChanged();
}

void SubtitleTrack::screenChanged() {
    if (cells.takeChange())
        timeline.screenChanged(cells, pixels.empty() ? nullptr : pixels.data(), pixels.size());
}

// Every row is cleared and the change is passed on at once, so the timeline can end the subtitle
// shown at the clock's present time and not at some later packet.
void SubtitleTrack::clearScreen() {
    screen.discardTimedCommands();
    for (int row = 0; row < renderRows; ++row)
        screen.clearRow(row);
    screenChanged();
}

void SubtitleTrack::finish() {
    timeline.finish();
}

void SubtitleTrack::hold(void* self, const Subtitle& subtitle) {
    auto* track = static_cast<SubtitleTrack*>(self);
    // The picture is kept only as runs and cleared from the held copy, so a track that waits to be
    // chosen costs little memory.
    Held entry{subtitle, toRuns(subtitle.picture)};
    entry.subtitle.picture.clear();
    track->held.push_back(std::move(entry));
}

void SubtitleTrack::release() {
    for (Held& entry : held) {
        entry.subtitle.picture = fromRuns(entry.runs);
        sink.write(entry.subtitle);
    }
    held.clear();
}
