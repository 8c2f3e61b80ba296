#include "support/french_subtitles.h"

#include "support/receiver_root.h"
#include "support/screen_text.h"
#include "support/teletext_units.h"
#include "teletext/hamming.h"

#include <thread>

namespace testing_support {

namespace {

constexpr uint16_t teletextPid = 0x42C;
constexpr int firstRow = 19, secondRow = 21; // packets 20 and 22

} // namespace

std::vector<Subtitle> referenceTexts() {
    std::vector<Subtitle> subtitles;
    std::string srt = readWholeFile(dataPath("fr-teletext-889.reference.srt"));
    std::vector<std::string> lines;
    for (size_t at = 0; at < srt.size();) {
        size_t end = srt.find('\n', at);
        if (end == std::string::npos)
            end = srt.size();
        std::string line = srt.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    for (size_t i = 0; i + 3 < lines.size() + 1; ++i)
        if (lines[i].find(" --> ") != std::string::npos && i + 2 < lines.size())
            subtitles.push_back({lines[i + 1], lines[i + 2], 0});
    return subtitles;
}

std::vector<uint64_t> recordedTimeStamps() {
    std::vector<uint64_t> stamps;
    bool inPage = false, erased = false;
    for (const TeletextPes& pes : readTeletextPes(dataPath("fr-teletext-889.ts"), teletextPid))
        for (const DataUnit& unit : pes.units) {
            const std::vector<uint8_t>& b = unit.bytes;
            if (unit.id != 3 || b.size() < 44 || b[1] != 0xE4)
                continue;
            uint8_t a = hamming84(b[2]), c = hamming84(b[3]);
            if (a == 255 || c == 255 || (a & 7) != 0) // magazine 8 is coded as 0
                continue;
            int packet = a >> 3 | c << 1;
            if (packet == 0) {
                uint8_t units = hamming84(b[4]), tens = hamming84(b[5]);
                if (units > 9 || tens > 9)
                    continue;
                inPage = tens == 8 && units == 9;
                erased = inPage && (hamming84(b[7]) & 8);
            } else if (inPage && erased && (packet == 20 || packet == 22)) {
                bool boxed = false;
                for (int i = 4; i < 44; ++i)
                    boxed |= parity7(b[i]) == 0x0B;
                if (boxed) {
                    stamps.push_back(pes.pts);
                    erased = false;
                }
            }
        }
    return stamps;
}

std::vector<Subtitle> frenchSubtitles() {
    std::vector<Subtitle> subtitles = referenceTexts();
    std::vector<uint64_t> stamps = recordedTimeStamps();
    if (stamps.size() != subtitles.size())
        return {};
    for (size_t i = 0; i < subtitles.size(); ++i)
        subtitles[i].pts = stamps[i];
    return subtitles;
}

std::pair<std::string, std::string> subtitleRows(const EmulatorSession& emu) {
    std::vector<ScreenRow> rows = readScreenRows(emu.screen(), EmulatorSession::screenWidth,
                                                 EmulatorSession::screenHeight, 0, 15);
    return {trimmed(rows[firstRow].text), trimmed(rows[secondRow].text)};
}

Subtitle SubtitleWatch::next(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::pair<std::string, std::string> now = subtitleRows(emu);
        if (now != last && !now.first.empty() && !now.second.empty()) {
            // Dated by the emulator's own log of the pixels changing. It compares the screen
            // every 5 ms, later when the machine is busy; a line it logs looks at the screen
            // first, so the last change logged before a mark placed now is this page's drawing.
            emu.command("log page dated");
            uint64_t drawn = lastRowChangeBefore(emu.eventLines(""), "log page dated");
            // A look takes a while, and the screen may change under it: the rows being drawn,
            // or cleared, as the look goes along them (a page erased is read as a page with its
            // end missing). The page is read again until two looks a moment apart agree, and
            // taken only if it is still a whole page then.
            std::pair<std::string, std::string> looked;
            do {
                looked = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                now = subtitleRows(emu);
            } while (now != looked && std::chrono::steady_clock::now() < deadline);
            last = now;
            if (now.first.empty() || now.second.empty() ||
                (now.first == shown.first && now.second == shown.second))
                continue;
            shown = {now.first, now.second, drawn};
            return shown;
        }
        last = now;
        // Reading the screen back costs time: a slower look leaves the processor to the
        // emulator and the daemon, whose own log dates the pages.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

uint64_t lastRowChangeBefore(const std::vector<std::string>& lines, const std::string& mark) {
    size_t end = lines.size();
    while (end > 0 && lines[end - 1].find(mark) == std::string::npos)
        --end;
    for (size_t i = end - 1; end > 0 && i-- > 0 && lines[i].find(mark) == std::string::npos;)
        if (lines[i].find("screen lines ") != std::string::npos) // the subtitles are all it shows
            return EmulatorSession::clockOf(lines[i]);
    return 0;
}

} // namespace testing_support
