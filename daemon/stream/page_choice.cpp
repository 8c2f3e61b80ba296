/*
 * Picks the teletext page for a service: the subtitle entry in the first language, else the second
 * (where "1st" means the first listed entry), else the decimal page the page map gives for the
 * service's PMT PID. A service without teletext gets nothing.
 */
#include "stream/page_choice.h"

#include "config/settings.h"
#include "trace/tracer.h"

#include <cstdio>
#include <cstring>

namespace {

// Null on either side never matches.
bool same(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

const SubtitleEntry* findLanguage(const PmtInfo& service, const char* language) {
    for (int i = 0; i < service.subtitleCount; ++i)
        if (same(service.subtitles[i].language, language))
            return &service.subtitles[i];
    return nullptr;
}

void take(const SubtitleEntry& entry, PageChoice& choice) {
    choice.magazine = entry.magazine;
    choice.page = entry.page;
    std::snprintf(choice.language, sizeof choice.language, "%s", entry.language);
}

} // namespace

int choosePage(const PmtInfo& service, const char* language, const char* language2,
               PageChoice& choice) {
    if (service.teletextPid == 0) {
        tracer.log(2, "No Teletext available");
        return -1;
    }
    const SubtitleEntry* entry = findLanguage(service, language);
    if (!entry)
        entry = same(language2, "1st") && service.subtitleCount > 0
                    ? &service.subtitles[0]
                    : findLanguage(service, language2);
    if (entry) {
        take(*entry, choice);
        return 0;
    }
    // The page map is written in decimal, as the viewer reads the page number on screen.
    int mapped = pageFor(service.pmtPid);
    if (mapped != 0) {
        choice.magazine = mapped / 100;
        // Decimal digits become BCD nibbles: mapped 888 gives magazine 8 and page 8*256 + 8*16 + 8
        // = 0x888.
        choice.page = choice.magazine * 256 + (mapped % 100) / 10 * 16 + mapped % 10;
        std::snprintf(choice.language, sizeof choice.language, "pmt");
        tracer.log(2, "'PMT2page' set subtitle to page %x", choice.page);
        return 0;
    }
    // Tells a service with subtitle entries only in other languages from one with none at all.
    tracer.log(2, service.subtitleCount > 0 ? "No choosen subtitle available"
                                            : "No subtitle available");
    return -1;
}
