#pragma once
// What a stream carries, for --list: each programme's teletext PIDs with the pages and languages
// its PMT announces, and the pages actually seen on those PIDs, with how many headers and rows
// came for each (a PMT often announces less than the stream carries). Rows belong to the last
// header of their magazine, as the daemon's page decoder counts them. PIDs that no PMT announces
// (a teletext PID cut out of a multiplex has no tables at all) are found by their content: PES
// packets of private_stream_1 whose data identifier marks teletext.

#include "programme_tables.h"
#include "transport/pes_collector.h"

#include <bitset>
#include <cstdio>
#include <map>
#include <memory>

class PageCensus {
  public:
    PageCensus();
    void take(const uint8_t* packet);
    void finish();
    void print(FILE* out) const;

  private:
    struct PageCount {
        int headers = 0;
        int rows = 0;
        uint32_t rowsUsed = 0; // bit r: row r (1..23) came
        bool subtitle = false; // C6 in some header
        int nationalOption = 0;
        int unitIds = 0; // bit 2: ordinary teletext units, bit 3: subtitle units
    };
    struct PidCount {
        PidCount() : collector(buffer, sizeof buffer) {}
        uint8_t buffer[8192];
        ts::PesCollector collector;
        int headerPage[9] = {}; // per magazine: the page of its last header, 0 for none
        std::map<int, PageCount> pages;
    };
    // PIDs found by their content, at most.
    static constexpr size_t mostContentPids = 16;

    static void programmeChanged(void* self, const Programme& programme);
    PidCount& count(int pid);
    void lookAtContent(int pid, const uint8_t* packet);
    static void countPes(PidCount& pid, const uint8_t* pes, size_t size);
    static void countUnit(PidCount& pid, int unitId, const uint8_t* unit, int length);
    static void printSeen(FILE* out, const PidCount& pid);
    void printUnannounced(FILE* out) const;

    ProgrammeTables tables;
    std::bitset<8192> teletextPids; // counted
    std::bitset<8192> announcedPids;
    size_t contentPids = 0;
    std::map<int, std::unique_ptr<PidCount>> counts;
};
