#pragma once
// From transport packets to subtitles, choosing what to decode as the daemon would: the subtitle
// page of a language found through the PAT and the PMT (following the PMT when it changes, as the
// daemon starts a new session for a changed service), or a page and PID given outright. Only the
// packets of the chosen PID and of the programme tables are looked into.

#include "decoding_session.h"
#include "display/renderer.h"
#include "programme_tables.h"
#include "screen_cells.h"
#include "subtitle_timeline.h"

#include <memory>
#include <string>
#include <vector>

struct ExtractOptions {
    std::string language; // empty: the first subtitle page the PMT lists
    int page = 0;         // 0: by language; else magazine << 8 | tens << 4 | units
    int pid = -1;         // -1: the teletext PID of the PMT
    bool allUnits = false;
    bool pictures = false;
    int colourIndex = 0; // the daemon's "colorindex:" choice, 0..9
};

class TeletextExtractor {
  public:
    static constexpr int screenWidth = 720;
    static constexpr int screenHeight = 576;

    TeletextExtractor(const ExtractOptions& options, SubtitleSink sink);
    ~TeletextExtractor();
    TeletextExtractor(const TeletextExtractor&) = delete;
    TeletextExtractor& operator=(const TeletextExtractor&) = delete;

    // One transport packet, sync byte checked.
    void take(const uint8_t* packet) {
        int pid = (packet[1] & 0x1F) << 8 | packet[2];
        if (session && pid == session->pid())
            session->take(packet);
        else if (followTables && tables.watches(pid))
            tables.take(packet);
    }
    // After the last packet: 0, or -1 with the reason nothing could be decoded.
    int finish(std::string& why);

    int subtitles() const { return timeline.written(); }

  private:
    static void programmeChanged(void* self, const Programme& programme);
    void choose(const Programme& programme);
    void startSession(int pid, int page, const char* language);
    void endSession();
    bool anyPmtRead() const;
    std::string offeredPages() const;

    ExtractOptions options;
    ScreenCells cells;
    std::vector<uint8_t> pixels;
    Renderer screen;
    Renderer* previousRenderer;
    SubtitleTimeline timeline;
    ProgrammeTables tables;
    bool followTables;
    int chosenProgramme = -1;
    std::unique_ptr<DecodingSession> session;
    bool pageEverSeen = false;
};
