/*
 * Counts teletext pages per PID from the transport packets given to take. A PID is counted when a
 * PMT announces it, through the programme tables' change callback, or when a PES start on it looks
 * like teletext. Each counted PID gathers whole PES packets in its collector, and every data unit
 * is tallied against the page of the last header in its magazine. finish must run after the last
 * packet so that partly gathered PES packets count; print then lists programmes in PAT order,
 * followed by the PIDs that no PMT announced.
 */
#include "page_census.h"

#include "teletext/packet_address.h"
#include "teletext/pes_packet.h"
#include "transport/transport_stream.h"

namespace {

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
        // Only runs of three or more rows become a range, so two neighbours print apart: rows 5
        // and 6 give "5 6".
        if (last > row + 1)
            std::fprintf(out, "%s%d-%d", gap, row, last);
        else
            std::fprintf(out, "%s%d", gap, row);
        gap = " ";
        // After a range the loop goes on past its end; otherwise the next row of a pair is reached
        // again and printed alone.
        row = last > row + 1 ? last : row;
    }
}

} // namespace

PageCensus::PageCensus() : tables(programmeChanged, this) {}

void PageCensus::programmeChanged(void* self, const Programme& programme) {
    auto* census = static_cast<PageCensus*>(self);
    // Every announced teletext PID gets a count here, which print relies on when it looks the PID
    // up with at.
    for (const TeletextStream& stream : programme.teletext) {
        census->announcedPids.set(static_cast<size_t>(stream.pid));
        census->count(stream.pid);
    }
}

PageCensus::PidCount& PageCensus::count(int pid) {
    std::unique_ptr<PidCount>& count = counts[pid];
    if (!count) {
        count = std::make_unique<PidCount>();
        teletextPids.set(static_cast<size_t>(pid));
    }
    return *count;
}

void PageCensus::take(const uint8_t* packet) {
    int pid = (packet[1] & 0x1F) << 8 | packet[2];
    // Only a packet with payload_unit_start set is examined for content. When it is accepted,
    // count marks the PID, so the test below already feeds this same packet to the collector.
    if (!teletextPids.test(static_cast<size_t>(pid)) && (packet[1] & 0x40))
        lookAtContent(pid, packet);
    if (teletextPids.test(static_cast<size_t>(pid))) {
        PidCount& count = *counts[pid];
        count.collector.take(packet, [&count](size_t size, bool) {
            countPes(count, count.buffer, size); // whole units before a gap count too
        });
    }
    if (tables.watches(pid))
        tables.take(packet);
}

void PageCensus::lookAtContent(int pid, const uint8_t* packet) {
    ts::Packet parsed;
    // Table PIDs are not examined, and once mostContentPids PIDs have been found by content, no
    // more are looked at.
    if (contentPids >= mostContentPids || tables.watches(pid) || !ts::parsePacket(packet, parsed))
        return;
    if (!teletext::isTeletextPes(parsed.payload, parsed.payloadSize))
        return;
    ++contentPids;
    count(pid);
}

void PageCensus::finish() {
    // Counts whatever each collector still holds when the stream ends.
    for (auto& [pid, count] : counts) {
        PidCount& c = *count;
        c.collector.finish([&c](size_t size, bool) { countPes(c, c.buffer, size); });
    }
}

void PageCensus::countPes(PidCount& pid, const uint8_t* pes, size_t size) {
    teletext::forEachDataUnit(pes, size, [&pid](int id, const uint8_t* unit, int length) {
        countUnit(pid, id, unit, length);
    });
}

void PageCensus::countUnit(PidCount& pid, int unitId, const uint8_t* unit, int length) {
    int magazine = teletext::magazineOf(unit, length);
    // A magazine of 0 from magazineOf leaves the unit uncounted. Otherwise packetOf gives the row,
    // and a negative result also skips the unit.
    int packet = magazine == 0 ? -1 : teletext::packetOf(unit);
    if (packet < 0)
        return;
    if (packet == 0) {
        teletext::PageHeader header;
        if (!teletext::readPageHeader(unit, magazine, header))
            return; // time filling: the page before goes on
        // Later rows of this magazine are credited to this page until the next readable header.
        pid.headerPage[magazine] = header.page;
        PageCount& count = pid.pages[header.page];
        ++count.headers;
        // The bit numbered unitId records the kind of data unit, e.g. unit id 2 sets bit 2 (value
        // 4).
        count.unitIds |= 1 << unitId;
        count.subtitle |= header.subtitle > 0; // an unreadable flag makes no subtitle page
        if (header.nationalOption >= 0)
            count.nationalOption = header.nationalOption;
        return;
    }
    // Rows above 23, and rows that come before any header of their magazine, are not counted.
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
        // Only the subtitle bit alone or the ordinary bit alone names one kind; any other set of
        // bits prints as both kinds.
        std::fprintf(out, "  %s  national option %d (%s)  in %s\n",
                     count.subtitle ? "subtitle page" : "ordinary page", count.nationalOption,
                     nationalNames[count.nationalOption],
                     count.unitIds == (1 << teletext::subtitleUnit)   ? "subtitle data units"
                     : count.unitIds == (1 << teletext::ordinaryUnit) ? "ordinary teletext units"
                                                                      : "both kinds of units");
    }
}

void PageCensus::printUnannounced(FILE* out) const {
    bool first = true;
    for (const auto& [pid, count] : counts) {
        if (announcedPids.test(static_cast<size_t>(pid)))
            continue;
        if (first)
            std::fprintf(out, "teletext found by its content, which no PMT announces\n");
        first = false;
        std::fprintf(out, "  teletext PID 0x%04x\n", pid);
        printSeen(out, *count);
    }
}

void PageCensus::print(FILE* out) const {
    if (!tables.sawPat())
        std::fprintf(out, "no programme table (PAT) in the stream\n");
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
            // at cannot miss here, since programmeChanged created a count for each announced PID.
            printSeen(out, *counts.at(stream.pid));
        }
    }
    printUnannounced(out);
}
