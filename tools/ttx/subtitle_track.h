#pragma once
// One page followed through the stream: a decoding session with a screen of its own (the
// renderer it draws into, the text of its cells, its pixels) and the timeline that turns what the
// screen shows into subtitles. Several tracks run side by side in one pass when it is not yet
// known which page will carry the subtitles; the tracks that may lose hold their subtitles back
// until they are chosen or dropped.

#include "decoding_session.h"
#include "display/renderer.h"
#include "picture/screen_picture.h"
#include "screen_cells.h"
#include "subtitle_timeline.h"

#include <string>
#include <vector>

class StreamClock;

struct TrackChoice {
    int pid;
    int page;
    std::string language; // of the page, as the tables give it; may be empty
    bool allUnits;
};

class SubtitleTrack {
  public:
    static constexpr int screenWidth = picture::screenWidth;
    static constexpr int screenHeight = picture::screenHeight;

    // holding: keep the subtitles back instead of handing them to sink. options: the daemon's
    // settings the page is decoded and drawn with; they outlive the track.
    SubtitleTrack(const TrackChoice& choice, SubtitleSink sink, bool holding, bool pictures,
                  int colourIndex, const StreamClock& clock, const Settings& options);
    ~SubtitleTrack();
    SubtitleTrack(const SubtitleTrack&) = delete;
    SubtitleTrack& operator=(const SubtitleTrack&) = delete;

    const TrackChoice& choice() const { return chosen; }
    const DecodingSession& session() const { return decoding; }
    // A header of the page has come, or the track has written a subtitle.
    bool appeared() const { return decoding.pageSeen() || timeline.written() > 0; }

    // One whole PES packet of the track's PID.
    void decode(const uint8_t* pes, size_t size);
    // As the daemon's session teardown: nothing of the page stays on the screen, and the
    // subtitle shown ends there.
    void clearScreen();
    // The end of the stream: the last subtitle ends.
    void finish();
    // Hands the subtitles held back on to sink, in order.
    void release();

  private:
    struct Held {
        Subtitle subtitle;         // without its picture
        std::vector<uint8_t> runs; // the picture as (count, value) pairs
    };
    static void hold(void* self, const Subtitle& subtitle);
    void screenChanged();

    TrackChoice chosen;
    SubtitleSink sink;
    ScreenCells cells;
    std::vector<uint8_t> pixels;
    Renderer screen;
    SubtitleTimeline timeline;
    DecodingSession decoding;
    std::vector<Held> held;
};
