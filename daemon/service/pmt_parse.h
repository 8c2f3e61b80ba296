#pragma once
// Reading one programme map section into a PmtInfo: its header, the elementary-stream loop and
// the teletext and ISO 639 language descriptors. Every length the section claims is checked
// against what was read; whatever lies past a bad length is dropped, entries before it are kept.

#include "service/pmt_info.h"

#include <cstdint>

constexpr int pmtTableId = 0x02;

struct PmtSectionHeader {
    int version;    // version_number
    int loopOffset; // first byte of the elementary-stream loop
    int loopLength; // bytes of the loop, CRC excluded
};

// 0 and the header of a programme map section of size bytes; -1 when the bytes are not one:
// another table, too short, or lengths that point past the section or past what was read.
int readPmtHeader(const uint8_t* section, int size, PmtSectionHeader& header);

// Refills info from the elementary-stream loop of a section that readPmtHeader accepted.
void parseStreamLoop(PmtInfo& info, int pmtPid, const uint8_t* section,
                     const PmtSectionHeader& header);

// The descriptors of one teletext stream: type 2 (subtitle) entries are added to info.
void parseTeletextDescriptors(PmtInfo& info, const uint8_t* descriptors, int length, int pid);

// The ISO 639 language descriptors of one MPEG audio stream are added to info.
void parseAudioDescriptors(PmtInfo& info, int streamType, const uint8_t* descriptors, int length,
                           int pid);
