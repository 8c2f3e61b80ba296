#pragma once
// From transport packets to subtitles, choosing what to decode as the daemon would: the subtitle
// page of a language found through the PAT and the PMT (following the PMT when it changes, as the
// daemon starts a new session for a changed service), or a page and PID given outright.
//
// All in one pass, since standard input cannot be read twice: while it is not known whether the
// chosen page will ever come, the pages that would stand in for it are followed beside it and
// their subtitles held back. Those are the page for the hearing impaired of the same language;
// when the tables announce no subtitle page of the language, the pages the stream carries with
// the subtitle flag; and without programme tables, the pages of the PIDs whose content is
// teletext. Only the packets of the PIDs followed, of the programme tables and of the clock are
// looked into.

#include "config/settings.h"
#include "programme_tables.h"
#include "subtitle_track.h"
#include "teletext_pid.h"

#include <bitset>
#include <map>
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
    // PIDs found to be teletext by their content, at most.
    static constexpr size_t mostContentPids = 16;

    TeletextExtractor(const ExtractOptions& options, SubtitleSink sink);
    ~TeletextExtractor();
    TeletextExtractor(const TeletextExtractor&) = delete;
    TeletextExtractor& operator=(const TeletextExtractor&) = delete;

    // One transport packet, sync byte checked.
    void take(const uint8_t* packet);
    // After the last packet: 0, or -1 with the reason nothing could be decoded.
    int finish(std::string& why);
    // After finish: what a user should know about the page the subtitles came from.
    const std::vector<std::string>& notes() const { return said; }

    int subtitles() const { return written; }

  private:
    enum class Role { Chosen, HearingImpaired, Discovered, AskedPage };
    struct Candidate {
        Role role;
        std::unique_ptr<SubtitleTrack> track;
    };

    static void programmeChanged(void* self, const Programme& programme);
    static void countWritten(void* self, const Subtitle& subtitle);
    void choose(const Programme& programme);
    void follow(Role role, const TrackChoice* choice);
    void startTrack(Role role, const TrackChoice& choice);
    TeletextPid& watch(int pid, bool fromTables);
    void pes(TeletextPid& pid, const uint8_t* bytes, size_t size);
    void readClock(int pid, const uint8_t* packet);
    void lookAtContent(int pid, const uint8_t* packet);
    bool followed(int pid, int page) const;
    bool chosenAppeared() const;
    void dropHeldTracks();
    void dropContentCandidates();
    const Candidate* standIn(std::string& why) const;
    void noteChoice(const Candidate& candidate);
    std::string failure() const;
    bool anyPmtRead() const;
    const Programme* followedProgramme() const;
    std::string offeredPages() const;
    std::string subtitlePagesSeen() const;
    const AnnouncedPage* announcement(int pid, int page) const;

    ExtractOptions options;
    // What the tracks decode and draw with: the daemon's settings as a fresh receiver has them.
    // Declared before the tracks, which read it until they go.
    const Settings decoderOptions;
    SubtitleSink sink;
    int written = 0;
    ProgrammeTables tables;
    bool followTables;
    int chosenProgramme = -1;
    int pcrPid = -1;
    std::bitset<8192> watched;
    std::map<int, std::unique_ptr<TeletextPid>> pids;
    std::vector<Candidate> candidates;
    bool chosenEverAppeared = false;
    bool chosenReadOrdinary = false;
    std::vector<std::string> said;
};
