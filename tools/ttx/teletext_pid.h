#pragma once
// A teletext PID the extractor reads: its PES packets gathered as a PES filter hands them on,
// the clock of its time stamps, and the pages it has carried with the subtitle flag.

#include "stream_clock.h"
#include "teletext/packet_address.h"
#include "teletext/pes_packet.h"
#include "transport/pes_collector.h"

#include <cstdint>
#include <vector>

struct SubtitlePageSeen {
    int page;
    int nationalOption; // of its last readable header; -1 while none was
};

class TeletextPid {
  public:
    // A broadcast carries a handful of subtitle pages; a damaged stream must not grow the list.
    static constexpr size_t mostPages = 16;

    TeletextPid(int pid, bool fromTables) : number(pid), tables(fromTables) {}
    TeletextPid(const TeletextPid&) = delete;
    TeletextPid& operator=(const TeletextPid&) = delete;

    int pid() const { return number; }
    // Announced by the programme tables, rather than found by its content.
    bool announced() const { return tables; }
    // Now announced: read afresh from the next PES packet, as a new session of the daemon would,
    // with a clock that starts there.
    void announce() {
        tables = true;
        collector = ts::PesCollector(buffer, sizeof buffer);
        clock = StreamClock();
    }
    StreamClock clock;
    // Subtitle pages found here are followed as candidates.
    bool discovering = false;

    // Hands each PES packet to deliver(pes, size), one cut short by a gap as far as it came: the
    // whole data units before the gap are real subtitle rows.
    template <typename Deliver> void take(const uint8_t* packet, Deliver deliver) {
        collector.take(packet, [&](size_t size, bool) { deliver(buffer, size); });
    }
    template <typename Deliver> void finish(Deliver deliver) {
        collector.finish([&](size_t size, bool) { deliver(buffer, size); });
    }

    // Notes the subtitle pages whose headers a PES packet carries; calls added(page) for each
    // page not seen before.
    template <typename Added> void noteSubtitlePages(const uint8_t* pes, size_t size, Added added);
    const std::vector<SubtitlePageSeen>& subtitlePages() const { return pages; }

  private:
    int number;
    bool tables;
    uint8_t buffer[8192];
    ts::PesCollector collector{buffer, sizeof buffer};
    std::vector<SubtitlePageSeen> pages;
};

template <typename Added>
void TeletextPid::noteSubtitlePages(const uint8_t* pes, size_t size, Added added) {
    teletext::forEachDataUnit(pes, size, [&](int, const uint8_t* unit, int length) {
        int magazine = teletext::magazineOf(unit, length);
        teletext::PageHeader header;
        // A header whose subtitle flag is unreadable does not make its page a candidate.
        if (magazine == 0 || teletext::packetOf(unit) != 0 ||
            !teletext::readPageHeader(unit, magazine, header) || header.subtitle <= 0)
            return;
        for (SubtitlePageSeen& seen : pages)
            if (seen.page == header.page) {
                if (header.nationalOption >= 0)
                    seen.nationalOption = header.nationalOption;
                return;
            }
        if (pages.size() >= mostPages)
            return;
        pages.push_back({header.page, header.nationalOption});
        added(header.page);
    });
}
