#include "teletext_extractor.h"

#include "config/settings.h"
#include "stream/page_choice.h"

#include <cstdio>

namespace {

constexpr int frenchNonSubtitleBit = 2; // of "fra_error:"

// Page numbers as a viewer reads them: 0x889 is "889".
std::string pageName(int page) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", page);
    return text;
}

} // namespace

TeletextExtractor::TeletextExtractor(const ExtractOptions& extractOptions, SubtitleSink sink)
    : options(extractOptions),
      pixels(extractOptions.pictures ? static_cast<size_t>(screenWidth) * screenHeight : 0),
      screen(pixels.empty() ? nullptr : pixels.data(), screenWidth, screenHeight, cells.observer()),
      previousRenderer(renderer), timeline(sink, extractOptions.pictures),
      tables(programmeChanged, this), followTables(options.pid < 0 || options.page == 0) {
    renderer = &screen; // where the page decoder posts its commands
    screen.setColour(colourTable[options.colourIndex]);
    if (options.allUnits)
        settings.fraError = settings.fraError | frenchNonSubtitleBit;
    if (!followTables)
        startSession(options.pid, options.page, options.language.c_str());
}

TeletextExtractor::~TeletextExtractor() {
    session.reset();
    renderer = previousRenderer;
}

void TeletextExtractor::programmeChanged(void* self, const Programme& programme) {
    static_cast<TeletextExtractor*>(self)->choose(programme);
}

// The first programme that offers what is asked for is followed from then on; when its PMT stops
// offering it, the session ends (its rows leave the screen) until a PMT offers it again.
void TeletextExtractor::choose(const Programme& programme) {
    if (chosenProgramme >= 0 && programme.number != chosenProgramme)
        return;
    int pid = options.pid >= 0 ? options.pid : programme.info.teletextPid;
    int page = options.page;
    std::string language = options.language;
    if (page != 0) {
        // A page asked for by number, of any type: its own stream and language when announced.
        for (const TeletextStream& stream : programme.teletext)
            for (const AnnouncedPage& announced : stream.pages)
                if (announced.page == page && options.pid < 0) {
                    pid = stream.pid;
                    language = announced.language;
                }
    } else {
        PageChoice choice;
        const char* first = options.language.empty() ? "" : options.language.c_str();
        const char* second = options.language.empty() ? "1st" : nullptr;
        if (choosePage(programme.info, first, second, choice) != 0) {
            if (programme.number == chosenProgramme)
                endSession();
            return;
        }
        page = choice.page;
        language = choice.language;
    }
    if (pid <= 0) {
        if (programme.number == chosenProgramme)
            endSession();
        return;
    }
    chosenProgramme = programme.number;
    if (session && session->pid() == pid && session->page() == page)
        return;
    startSession(pid, page, language.c_str());
}

void TeletextExtractor::startSession(int pid, int page, const char* language) {
    endSession();
    session = std::make_unique<DecodingSession>(
        pid, page, language, options.allUnits,
        SessionScreen{cells, timeline, pixels.empty() ? nullptr : pixels.data(), pixels.size()});
}

// As the daemon's session teardown: nothing of the old page stays on the screen.
void TeletextExtractor::endSession() {
    if (!session)
        return;
    session->finish();
    pageEverSeen |= session->pageSeen();
    session.reset();
    screen.discardTimedCommands();
    for (int row = 0; row < renderRows; ++row)
        screen.clearRow(row);
    if (cells.takeChange())
        timeline.screenChanged(cells, pixels.empty() ? nullptr : pixels.data(), pixels.size());
}

int TeletextExtractor::finish(std::string& why) {
    int pid = session ? session->pid() : -1;
    int page = session ? session->page() : 0;
    if (session) {
        session->finish();
        pageEverSeen |= session->pageSeen();
    }
    timeline.finish();
    if (pageEverSeen)
        return 0;
    char text[160];
    if (pid >= 0) {
        std::snprintf(text, sizeof text, "page %s never appears on PID 0x%04x",
                      pageName(page).c_str(), pid);
        why = text;
        if (!options.allUnits)
            why += " (in subtitle data units; --all-units reads the others too)";
    } else if (!tables.sawPat()) {
        why = "no programme table (PAT) in the stream: give --pid and --page";
    } else if (!anyPmtRead()) {
        why = "the PMT of no programme came: give --pid and --page";
    } else if (options.page != 0) {
        why = "no programme carries teletext for page " + pageName(options.page);
    } else {
        why = "no subtitle page" +
              (options.language.empty() ? std::string() : " in " + options.language) +
              "; the programme tables announce: " + offeredPages();
    }
    return -1;
}

bool TeletextExtractor::anyPmtRead() const {
    for (const Programme& programme : tables.programmes())
        if (programme.known)
            return true;
    return false;
}

std::string TeletextExtractor::offeredPages() const {
    std::string offered;
    for (const Programme& programme : tables.programmes())
        for (const TeletextStream& stream : programme.teletext)
            for (const AnnouncedPage& page : stream.pages)
                offered += (offered.empty() ? "" : ", ") + std::string(page.language) + " " +
                           pageName(page.page) + " (" + pageTypeName(page.type) + ")";
    return offered.empty() ? "no teletext pages" : offered;
}
