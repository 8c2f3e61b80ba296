#include "page_census.h"

#include "display/hamming.h"

namespace {

constexpr int teletextUnit = 0x02;
constexpr int subtitleUnit = 0x03;
constexpr int unitLength = 44;
constexpr uint8_t framingCode = 0xE4;

const char* const nationalNames[8] = {"English",           "German",           "Swedish/Finnish",
                                      "Italian",           "French",           "Portuguese/Spanish",
                                      "not supported (6)", "not supported (7)"};

// Row numbers as ranges: "20 22", "1-23".
void printRows(FILE* out, uint32_t rows) {
    const char* gap = "";
    for (int row = 1; row <= 23; ++row) {
        if (!(rows >> row & 1))
            continue;
        int last = row;
        while (last < 23 && (rows >> (last + 1) & 1))
            ++last;
        if (last > row + 1)
            std::fprintf(out, "%s%d-%d", gap, row, last);
        else
            std::fprintf(out, "%s%d", gap, row);
        gap = " ";
        row = last > row + 1 ? last : row;
    }
}

} // namespace

PageCensus::PageCensus() : tables(programmeChanged, this) {}

void PageCensus::programmeChanged(void* self, const Programme& programme) {
    auto* census = static_cast<PageCensus*>(self);
    for (const TeletextStream& stream : programme.teletext) {
        census->teletextPids.set(static_cast<size_t>(stream.pid));
        std::unique_ptr<PidCount>& count = census->counts[stream.pid];
        if (!count)
            count = std::make_unique<PidCount>();
    }
}

void PageCensus::take(const uint8_t* packet) {
    int pid = (packet[1] & 0x1F) << 8 | packet[2];
    if (teletextPids.test(static_cast<size_t>(pid))) {
        PidCount& count = *counts[pid];
        count.collector.take(packet,
                             [&count](size_t size) { countPes(count, count.buffer, size); });
    }
    if (tables.watches(pid))
        tables.take(packet);
}

void PageCensus::finish() {
    for (auto& [pid, count] : counts) {
        PidCount& c = *count;
        c.collector.finish([&c](size_t size) { countPes(c, c.buffer, size); });
    }
}

// The data units of a teletext PES packet: after the header, a data identifier of 0x10..0x1F,
// then units of id, length and bytes.
void PageCensus::countPes(PidCount& pid, const uint8_t* pes, size_t size) {
    if (size < 10)
        return;
    size_t at = 9 + pes[8];
    if (at >= size || (pes[at] >> 4) != 0x1)
        return;
    for (++at; at + 2 <= size;) {
        int id = pes[at];
        size_t length = pes[at + 1];
        if (at + 2 + length > size)
            break;
        if ((id == teletextUnit || id == subtitleUnit) && length >= unitLength)
            countUnit(pid, id, pes + at + 2);
        at += 2 + length;
    }
}

void PageCensus::countUnit(PidCount& pid, int unitId, const uint8_t* unit) {
    uint8_t a = hamming84(unit[2]);
    uint8_t b = hamming84(unit[3]);
    if (unit[1] != framingCode || a == 255 || b == 255)
        return;
    int magazine = (a & 7) == 0 ? 8 : a & 7;
    int packet = (a >> 3) | (b << 1);
    if (packet == 0) {
        uint8_t units = hamming84(unit[4]);
        uint8_t tens = hamming84(unit[5]);
        if (units > 9 || tens > 9)
            return; // time filling: the page before goes on
        int page = magazine << 8 | tens << 4 | units;
        pid.headerPage[magazine] = page;
        PageCount& count = pid.pages[page];
        ++count.headers;
        count.unitIds |= 1 << unitId;
        uint8_t s4 = hamming84(unit[9]);
        uint8_t c = hamming84(unit[11]);
        count.subtitle |= s4 != 255 && (s4 & 8);
        if (c != 255)
            count.nationalOption = ((c >> 1) & 1) * 4 + ((c >> 2) & 1) * 2 + ((c >> 3) & 1);
        return;
    }
    if (packet > 23 || pid.headerPage[magazine] == 0)
        return;
    PageCount& count = pid.pages[pid.headerPage[magazine]];
    ++count.rows;
    count.rowsUsed |= 1u << packet;
    count.unitIds |= 1 << unitId;
}

void PageCensus::printSeen(FILE* out, const PidCount& pid) {
    if (pid.pages.empty())
        std::fprintf(out, "    seen:      no page\n");
    for (const auto& [page, count] : pid.pages) {
        std::fprintf(out, "    seen:      %x  headers %d  rows %d", page, count.headers,
                     count.rows);
        if (count.rowsUsed) {
            std::fprintf(out, " (rows ");
            printRows(out, count.rowsUsed);
            std::fprintf(out, ")");
        }
        std::fprintf(out, "  %s  national option %d (%s)  in %s\n",
                     count.subtitle ? "subtitle page" : "ordinary page", count.nationalOption,
                     nationalNames[count.nationalOption],
                     count.unitIds == (1 << subtitleUnit)   ? "subtitle data units"
                     : count.unitIds == (1 << teletextUnit) ? "ordinary teletext units"
                                                            : "both kinds of units");
    }
}

void PageCensus::print(FILE* out) const {
    if (!tables.sawPat()) {
        std::fprintf(out, "no programme table (PAT) in the stream\n");
        return;
    }
    for (const Programme& programme : tables.programmes()) {
        std::fprintf(out, "programme %d  PMT PID 0x%04x\n", programme.number, programme.pmtPid);
        if (!programme.known)
            std::fprintf(out, "  its PMT never came\n");
        else if (programme.teletext.empty())
            std::fprintf(out, "  no teletext\n");
        for (const TeletextStream& stream : programme.teletext) {
            std::fprintf(out, "  teletext PID 0x%04x\n", stream.pid);
            for (const AnnouncedPage& page : stream.pages)
                std::fprintf(out, "    announced: %x  %s  %s\n", page.page, page.language,
                             pageTypeName(page.type));
            printSeen(out, *counts.at(stream.pid));
        }
    }
}
