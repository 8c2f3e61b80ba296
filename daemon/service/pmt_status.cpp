/*
 * Writes the status report's teletext lines from a PMT summary, choosing one of three messages by
 * teletextPid and subtitleCount.
 */
#include "service/pmt_status.h"

#include "service/pmt_watch.h"

void writeTeletextStatus(FILE* out, const PmtInfo& info) {
    if (info.teletextPid == 0) {
        std::fputs("No Teletext available\n", out);
    } else if (info.subtitleCount > 0) {
        std::fputs("Teletext subtitle available:\n", out);
        // Each language is preceded by a space, e.g. " deu fra", and the line ends with the
        // newline below.
        for (int i = 0; i < info.subtitleCount; ++i)
            std::fprintf(out, " %s", info.subtitles[i].language);
        std::fputs("\n", out);
    } else {
        std::fputs("Teletext available but no subtitle\n", out);
    }
}

void writePmtStatus(FILE* out) {
    // The shared reference lives until the end of the statement, so the summary is not freed while
    // it is written.
    writeTeletextStatus(out, *pmtWatch.currentInfo());
}

void writePmtIdLine(FILE* out) {
    // Prints -1 until the first PMT has been accepted.
    std::fprintf(out, "** PMT: %d\n", pmtWatch.currentPmtPid());
}
