#include "teletext_extractor.h"

#include "stream/page_choice.h"
#include "teletext/pes_packet.h"
#include "transport/transport_stream.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int subtitleType = 2;
constexpr int hearingImpairedType = 5;

// Page numbers as a viewer reads them: 0x889 is "889".
std::string pageName(int page) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", page);
    return text;
}

std::string pidName(int pid) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", pid);
    return text;
}

// The national option a broadcaster of the language sets in its headers; -1 when none is
// usual. It tells a language's page among unannounced subtitle pages.
int nationalOptionOf(const std::string& language) {
    // A language missing from this list gives -1, and then no discovered page is preferred for its
    // national option.
    static const struct {
        const char* language;
        int option;
    } options[] = {{"eng", 0}, {"deu", 1}, {"swe", 2}, {"fin", 2}, {"hun", 2}, {"dan", 2},
                   {"nor", 2}, {"ita", 3}, {"fra", 4}, {"por", 5}, {"spa", 5}};
    for (const auto& entry : options)
        if (language == entry.language)
            return entry.option;
    return -1;
}

// Indexed by the national option 0..7 that a header gives; options 6 and 7 have no name here.
const char* const nationalNames[8] = {"English", "German",     "Swedish/Finnish", "Italian",
                                      "French",  "Portuguese/Spanish", "option 6", "option 7"};

} // namespace

// Tables are followed unless both a PID and a page are given. With both, the given page is the
// Chosen track from the start, and table packets are never read.
TeletextExtractor::TeletextExtractor(const ExtractOptions& extractOptions, SubtitleSink output)
    : options(extractOptions), sink(output), tables(programmeChanged, this),
      followTables(options.pid < 0 || options.page == 0) {
    if (!followTables) {
        TrackChoice given{options.pid, options.page, options.language, options.allUnits};
        follow(Role::Chosen, &given);
    }
}

TeletextExtractor::~TeletextExtractor() = default;

void TeletextExtractor::take(const uint8_t* packet) {
    // The 13-bit PID is made of the low five bits of byte 1 and all of byte 2.
    int pid = (packet[1] & 0x1F) << 8 | packet[2];
    if (watched.test(static_cast<size_t>(pid))) {
        TeletextPid& teletext = *pids[pid];
        teletext.take(packet, [&](const uint8_t* bytes, size_t size) { pes(teletext, bytes, size); });
    }
    if (followTables && tables.watches(pid)) {
        // Comparing sawPat before and after this packet finds the exact packet that brings the
        // first PAT; from then on the tables replace tracks found by content.
        bool tablesBefore = tables.sawPat();
        tables.take(packet);
        if (!tablesBefore && tables.sawPat())
            dropContentCandidates();
    }
    // Bit 0x20 of byte 3 marks an adaptation field, the only place a PCR can be.
    if (packet[3] & 0x20)
        readClock(pid, packet);
    // A teletext PID cut out of a multiplex comes without tables: it is known by its content.
    if (followTables && !tables.sawPat() && (packet[1] & 0x40) && !watched.test(pid))
        lookAtContent(pid, packet);
}

void TeletextExtractor::readClock(int pid, const uint8_t* packet) {
    // Only the programme's PCR PID and watched PIDs are read for a PCR. A watched PID's own PCR is
    // used only when no programme PCR PID is known or when the tables have not announced that PID.
    bool programmeClock = pid == pcrPid;
    if (!programmeClock && !watched.test(static_cast<size_t>(pid)))
        return;
    ts::Packet parsed;
    if (!ts::parsePacket(packet, parsed) || !parsed.hasPcr)
        return;
    if (programmeClock) {
        // Every announced PID gets the same references, so their clocks stay in step after watch
        // copied one clock into another.
        for (auto& [number, teletext] : pids)
            if (teletext->announced())
                teletext->clock.reference(parsed.pcrBase);
    } else if (pcrPid < 0 || !pids[pid]->announced()) {
        pids[pid]->clock.reference(parsed.pcrBase); // a PID that carries its own clock
    }
}

void TeletextExtractor::lookAtContent(int pid, const uint8_t* packet) {
    ts::Packet parsed;
    // No new PID is taken on by its content once mostContentPids PIDs are watched in all, which
    // bounds the work a stream of unrelated data can cause.
    if (pids.size() >= mostContentPids || !ts::parsePacket(packet, parsed))
        return;
    if (!teletext::isTeletextPes(parsed.payload, parsed.payloadSize))
        return;
    TeletextPid& teletext = watch(pid, false);
    // When a page is asked for, the PID gets an AskedPage track at once; otherwise it is only
    // marked discovering, and pes starts Discovered tracks for the subtitle pages its headers
    // show.
    if (options.page != 0)
        startTrack(Role::AskedPage, {pid, options.page, options.language, options.allUnits});
    else
        teletext.discovering = true;
    // take checked watched before this PID was added, so the packet that revealed the PID is
    // passed on here; otherwise its PES start would be lost.
    teletext.take(packet, [&](const uint8_t* bytes, size_t size) { pes(teletext, bytes, size); });
}

TeletextPid& TeletextExtractor::watch(int pid, bool fromTables) {
    std::unique_ptr<TeletextPid>& teletext = pids[pid];
    // A PID counts as newly announced only the first time the tables name it. A PID first found by
    // content becomes announced when the tables later list it.
    bool announcedNow = fromTables && (!teletext || !teletext->announced());
    if (!teletext) {
        teletext = std::make_unique<TeletextPid>(pid, fromTables);
        watched.set(static_cast<size_t>(pid));
    }
    if (announcedNow) {
        // A programme's PIDs share its clock, so that times go on across a move to another PID.
        teletext->announce();
        // The new PID takes a copy of an announced PID's clock, so times go on instead of starting
        // again from zero.
        for (auto& [number, other] : pids)
            if (other != teletext && other->announced())
                teletext->clock = other->clock;
    }
    return *teletext;
}

void TeletextExtractor::pes(TeletextPid& teletext, const uint8_t* bytes, size_t size) {
    uint64_t pts;
    // The clock is stamped before any track decodes the packet, so the screen changes the packet
    // causes take its time.
    if (teletext::readPresentationTime(bytes, size, pts))
        teletext.clock.stamp(pts);
    // A subtitle page seen in the headers starts a Discovered track only when the PID is
    // discovering, the page is not announced in a language other than the one asked for, the
    // chosen page has not come, and no track follows that PID and page yet.
    teletext.noteSubtitlePages(bytes, size, [&](int page) {
        const AnnouncedPage* announced = announcement(teletext.pid(), page);
        bool otherLanguage = announced && !options.language.empty() &&
                             options.language != announced->language;
        if (teletext.discovering && !otherLanguage && !chosenAppeared() &&
            !followed(teletext.pid(), page))
            startTrack(Role::Discovered, {teletext.pid(), page, options.language, options.allUnits});
    });
    // Every track on this PID decodes the packet, whatever its role.
    for (Candidate& candidate : candidates)
        if (candidate.track->choice().pid == teletext.pid())
            candidate.track->decode(bytes, size);
    if (chosenAppeared())
        dropHeldTracks();
}

void TeletextExtractor::programmeChanged(void* self, const Programme& programme) {
    static_cast<TeletextExtractor*>(self)->choose(programme);
}

// The first programme that offers what is asked for is followed from then on; when its PMT stops
// offering it, its tracks end (their rows leave the screen) until a PMT offers it again.
void TeletextExtractor::choose(const Programme& programme) {
    // Once a programme is followed, the tables of every other programme are ignored.
    if (chosenProgramme >= 0 && programme.number != chosenProgramme)
        return;
    int pid = options.pid >= 0 ? options.pid : programme.info.teletextPid;
    TrackChoice chosen{pid, options.page, options.language, options.allUnits};
    // A PID given by the user overrides the programme's teletext PID; a PID of zero or less means
    // there is no chosen page.
    bool haveChosen = pid > 0;
    std::string language = options.language;
    // A page asked for by number takes the PID and language of the stream that announces it,
    // unless the user gave a PID. When several streams announce it, the last one listed wins.
    if (options.page != 0) {
        // A page asked for by number, of any type: its own stream and language when announced.
        for (const TeletextStream& stream : programme.teletext)
            for (const AnnouncedPage& announced : stream.pages)
                if (announced.page == options.page && options.pid < 0) {
                    chosen.pid = stream.pid;
                    chosen.language = announced.language;
                }
    } else {
        PageChoice choice;
        const char* first = options.language.empty() ? "" : options.language.c_str();
        const char* second = options.language.empty() ? "1st" : nullptr;
        // The chosen page counts only when choosePage returns 0; the language it found then
        // selects the matching hearing-impaired page.
        haveChosen &= choosePage(programme.info, first, second, choice) == 0;
        chosen.page = choice.page;
        chosen.language = choice.language;
        if (haveChosen)
            language = choice.language;
    }

    // Stand-ins when a page is chosen by language: the page for the hearing impaired of that
    // language, and, when no subtitle page of it is announced, those the stream carries.
    const TrackChoice* hearingImpaired = nullptr;
    TrackChoice hearingImpairedChoice{};
    bool discover = false;
    if (options.page == 0) {
        for (const TeletextStream& stream : programme.teletext)
            for (const AnnouncedPage& announced : stream.pages)
                if (!hearingImpaired && announced.type == hearingImpairedType &&
                    (language.empty() || language == announced.language)) {
                    hearingImpairedChoice = {options.pid >= 0 ? options.pid : stream.pid,
                                             announced.page, announced.language,
                                             options.allUnits};
                    hearingImpaired = &hearingImpairedChoice;
                }
        // Discovery runs only when no subtitle page was chosen.
        discover = !haveChosen;
    }
    if (!haveChosen && !hearingImpaired && !(discover && !programme.teletext.empty())) {
        // When this is the programme already followed, its PMT no longer offers the page, so both
        // of its tracks end; a programme that was never chosen stays unchosen.
        if (programme.number == chosenProgramme) {
            follow(Role::Chosen, nullptr);
            follow(Role::HearingImpaired, nullptr);
        }
        return;
    }
    chosenProgramme = programme.number;
    pcrPid = programme.pcrPid;
    follow(Role::Chosen, haveChosen ? &chosen : nullptr);
    follow(Role::HearingImpaired, hearingImpaired);
    // Every teletext stream of the programme is watched, and pes starts Discovered tracks from the
    // subtitle pages it carries.
    if (discover)
        for (const TeletextStream& stream : programme.teletext)
            watch(options.pid >= 0 ? options.pid : stream.pid, true).discovering = true;
}

// The track of a role follows choice from now on; null ends it.
void TeletextExtractor::follow(Role role, const TrackChoice* choice) {
    // Only the first track of the role is considered. The same PID and page keep the running track
    // untouched; any other choice, or null, ends it before a new one starts.
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        if (it->role != role)
            continue;
        const TrackChoice& now = it->track->choice();
        if (choice && now.pid == choice->pid && now.page == choice->page)
            return;
        // As the daemon's session teardown: nothing of the old page stays on the screen.
        it->track->clearScreen();
        it->track->finish();
        // What an ending Chosen track achieved is kept in flags, because the track itself is
        // erased just after.
        if (role == Role::Chosen) {
            chosenEverAppeared |= it->track->appeared();
            chosenReadOrdinary |= it->track->session().readOrdinaryUnits();
        }
        candidates.erase(it);
        break;
    }
    if (choice)
        startTrack(role, *choice);
}

void TeletextExtractor::startTrack(Role role, const TrackChoice& choice) {
    // An AskedPage track never marks its PID announced. Other roles mark it announced only when
    // tables are followed and a PAT has come.
    TeletextPid& teletext = watch(choice.pid, role != Role::AskedPage && followTables &&
                                                  tables.sawPat());
    bool holding = role != Role::Chosen;
    // Every track writes through countWritten; a holding track reaches it only when it is
    // released.
    candidates.push_back({role, std::make_unique<SubtitleTrack>(
                                    choice, SubtitleSink(countWritten, this), holding,
                                    options.pictures, options.colourIndex, teletext.clock,
                                    decoderOptions)});
}

void TeletextExtractor::countWritten(void* self, const Subtitle& subtitle) {
    auto* extractor = static_cast<TeletextExtractor*>(self);
    ++extractor->written;
    extractor->sink.write(subtitle);
}

bool TeletextExtractor::followed(int pid, int page) const {
    for (const Candidate& candidate : candidates)
        if (candidate.track->choice().pid == pid && candidate.track->choice().page == page)
            return true;
    return false;
}

bool TeletextExtractor::chosenAppeared() const {
    // A Chosen track that follow erased still counts, through chosenEverAppeared.
    if (chosenEverAppeared)
        return true;
    for (const Candidate& candidate : candidates)
        if (candidate.role == Role::Chosen && candidate.track->appeared())
            return true;
    return false;
}

// Teletext found by its content stands in for the tables only while there are none.
void TeletextExtractor::dropContentCandidates() {
    for (size_t i = 0; i < candidates.size();) {
        Role role = candidates[i].role;
        // A track counts as found by content when it was started for an asked page without tables,
        // or discovered on a PID that the tables never announced.
        bool byContent = role == Role::AskedPage ||
                         (role == Role::Discovered &&
                          !pids.at(candidates[i].track->choice().pid)->announced());
        if (byContent)
            candidates.erase(candidates.begin() + static_cast<long>(i));
        else
            ++i;
    }
    // PIDs that are not announced stay watched but start no more tracks.
    for (auto& [pid, teletext] : pids)
        if (!teletext->announced())
            teletext->discovering = false;
}

// Once the chosen page has come, nothing stands in for it.
void TeletextExtractor::dropHeldTracks() {
    for (size_t i = 0; i < candidates.size();)
        if (candidates[i].role != Role::Chosen)
            candidates.erase(candidates.begin() + static_cast<long>(i));
        else
            ++i;
    for (auto& [pid, teletext] : pids)
        teletext->discovering = false;
}

int TeletextExtractor::finish(std::string& why) {
    // Each PID's finish may hand a last PES packet to pes, so this must come before the tracks
    // themselves finish.
    for (auto& [pid, teletext] : pids) {
        TeletextPid& t = *teletext;
        t.finish([&](const uint8_t* bytes, size_t size) { pes(t, bytes, size); });
    }
    for (Candidate& candidate : candidates)
        candidate.track->finish();
    for (const Candidate& candidate : candidates)
        if (candidate.role == Role::Chosen)
            chosenReadOrdinary |= candidate.track->session().readOrdinaryUnits();
    // When the chosen page came, its subtitles have already been written; a note is made only when
    // it was read from ordinary units.
    if (chosenAppeared()) {
        for (const Candidate& candidate : candidates)
            if (candidate.role == Role::Chosen && chosenReadOrdinary)
                noteChoice(candidate);
        return 0;
    }
    // standIn sets why only when the asked page came on several PIDs; that is a failure even
    // though candidates exist.
    const Candidate* chosen = standIn(why);
    if (!why.empty())
        return -1;
    if (!chosen) {
        why = failure();
        return -1;
    }
    noteChoice(*chosen);
    chosen->track->release();
    return 0;
}

// The track that stands in for a chosen page that never came, in order of preference; null
// when none came, or with why set when the choice is the user's.
const TeletextExtractor::Candidate* TeletextExtractor::standIn(std::string& why) const {
    // Order of preference: a HearingImpaired track that appeared is taken at once; otherwise a
    // Discovered page, the first that appeared unless a later one fits the language's national
    // option; otherwise an AskedPage track.
    const Candidate* discovered = nullptr;
    bool discoveredFits = false;
    std::vector<const Candidate*> asked;
    int option = nationalOptionOf(options.language);
    for (const Candidate& candidate : candidates) {
        if (!candidate.track->appeared())
            continue;
        const TrackChoice& choice = candidate.track->choice();
        switch (candidate.role) {
        case Role::HearingImpaired:
            return &candidate;
        case Role::Discovered: {
            bool fits = false;
            for (const SubtitlePageSeen& seen : pids.at(choice.pid)->subtitlePages())
                fits |= seen.page == choice.page && option >= 0 && seen.nationalOption == option;
            if (!discovered || (fits && !discoveredFits)) {
                discovered = &candidate;
                discoveredFits = fits;
            }
            break;
        }
        case Role::AskedPage:
            asked.push_back(&candidate);
            break;
        case Role::Chosen:
            break;
        }
    }
    if (discovered)
        return discovered;
    // When the page came on more than one PID, the user must choose; the first PID is still
    // returned, but why makes finish fail.
    if (asked.size() > 1) {
        std::string list;
        for (const Candidate* candidate : asked)
            list += (list.empty() ? "" : ", ") + pidName(candidate->track->choice().pid);
        why = "page " + pageName(options.page) + " appears on several teletext PIDs (" + list +
              "): choose one with --pid";
    }
    return asked.empty() ? nullptr : asked.front();
}

void TeletextExtractor::noteChoice(const Candidate& candidate) {
    const TrackChoice& choice = candidate.track->choice();
    std::string page = pageName(choice.page);
    switch (candidate.role) {
    case Role::Chosen:
        break;
    case Role::HearingImpaired:
        for (const Candidate& other : candidates)
            if (other.role == Role::Chosen)
                page = pageName(other.track->choice().page);
        said.push_back("the subtitle page " + page + " never came; page " +
                       pageName(choice.page) + ", for the hearing impaired in " +
                       choice.language + ", stands in for it");
        break;
    case Role::Discovered:
        // The wording depends on whether the tables announced the PID or it was found by its
        // content.
        said.push_back(
            std::string(pids.at(choice.pid)->announced()
                            ? "the programme tables announce no subtitle page" +
                                  (options.language.empty() ? std::string()
                                                            : " in " + options.language)
                            : "no programme tables; teletext PID " + pidName(choice.pid) +
                                  " found by its content") +
            ": page " + pageName(choice.page) + ", which the stream carries as a subtitle page");
        break;
    case Role::AskedPage:
        said.push_back("no programme tables; page " + pageName(choice.page) +
                       " read from teletext PID " + pidName(choice.pid) +
                       ", found by its content");
        break;
    }
    // The note on ordinary units is added for any role whose session read them, and for the Chosen
    // role also when an ended Chosen track read them.
    if (candidate.track->session().readOrdinaryUnits() ||
        (candidate.role == Role::Chosen && chosenReadOrdinary))
        said.push_back("page " + pageName(choice.page) +
                       " came in ordinary teletext data units, not in subtitle units; it was "
                       "read from those");
}

// Gives the most specific cause it can: a chosen page that never came, then missing tables, then a
// missing PMT, then no programme that offers the page.
std::string TeletextExtractor::failure() const {
    const Candidate* chosen = nullptr;
    for (const Candidate& candidate : candidates)
        if (candidate.role == Role::Chosen)
            chosen = &candidate;
    if (chosen) {
        const TrackChoice& choice = chosen->track->choice();
        std::string why = "page " + pageName(choice.page) + " never appears on PID " +
                          pidName(choice.pid);
        std::string seen = subtitlePagesSeen();
        return seen.empty() ? why : why + "; pages that carried subtitles: " + seen;
    }
    // PIDs that are not announced are the ones found by their content.
    std::string contentPids;
    for (const auto& [pid, teletext] : pids)
        if (!teletext->announced())
            contentPids += (contentPids.empty() ? "" : ", ") + pidName(pid);
    if (!tables.sawPat() && !contentPids.empty())
        return options.page != 0
                   ? "no programme table (PAT) in the stream, and page " +
                         pageName(options.page) +
                         " never appears on the teletext PIDs found by their content (" +
                         contentPids + ")"
                   : "no programme table (PAT) in the stream, and its teletext PIDs (" +
                         contentPids + ") carry no subtitle page: give --pid and --page";
    if (!tables.sawPat())
        return "no programme table (PAT) in the stream: give --pid and --page";
    if (!anyPmtRead())
        return "the PMT of no programme came: give --pid and --page";
    if (options.page != 0)
        return "no programme carries teletext for page " + pageName(options.page);
    return "no subtitle page" + (options.language.empty() ? std::string() : " in " + options.language) +
           "; the programme tables announce: " + offeredPages();
}

bool TeletextExtractor::anyPmtRead() const {
    for (const Programme& programme : tables.programmes())
        if (programme.known)
            return true;
    return false;
}

const Programme* TeletextExtractor::followedProgramme() const {
    for (const Programme& programme : tables.programmes())
        if (programme.number == chosenProgramme)
            return &programme;
    return nullptr;
}

std::string TeletextExtractor::offeredPages() const {
    std::string offered;
    // Lists the pages announced by every programme, not only the followed one.
    for (const Programme& programme : tables.programmes())
        for (const TeletextStream& stream : programme.teletext)
            for (const AnnouncedPage& page : stream.pages)
                offered += (offered.empty() ? "" : ", ") + std::string(page.language) + " " +
                           pageName(page.page) + " (" + pageTypeName(page.type) + ")";
    return offered.empty() ? "no teletext pages" : offered;
}

const AnnouncedPage* TeletextExtractor::announcement(int pid, int page) const {
    // Only the followed programme's announcements are searched, so pages of other programmes read
    // as not announced.
    const Programme* programme = followedProgramme();
    if (!programme)
        return nullptr;
    for (const TeletextStream& stream : programme->teletext)
        for (const AnnouncedPage& announced : stream.pages)
            if (stream.pid == pid && announced.page == page)
                return &announced;
    return nullptr;
}

// The subtitle pages the PIDs followed carried, each with what selects it.
std::string TeletextExtractor::subtitlePagesSeen() const {
    std::string list;
    for (const auto& [pid, teletext] : pids)
        for (const SubtitlePageSeen& seen : teletext->subtitlePages()) {
            std::string name = pageName(seen.page);
            const AnnouncedPage* announced = announcement(pid, seen.page);
            std::string what;
            if (announced)
                what = std::string(announced->language) + ", " + pageTypeName(announced->type);
            else
                what = std::string("not announced, national option ") +
                       (seen.nationalOption >= 0 ? nationalNames[seen.nationalOption] : "unknown");
            // The hint is --language for an announced subtitle page and --page otherwise; --pid is
            // added when more than one PID is watched.
            std::string option = announced && announced->type == subtitleType
                                      ? std::string("--language ") + announced->language
                                      : "--page " + name;
            if (pids.size() > 1)
                option += " --pid " + pidName(pid);
            list += (list.empty() ? "" : "; ") + name + " (" + what + "): " + option;
        }
    return list;
}
