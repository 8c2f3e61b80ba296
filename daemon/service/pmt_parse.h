#pragma once
// Reading one programme map section into a PmtInfo: its header, the elementary-stream loop and
// the teletext and ISO 639 language descriptors. Every length the section claims is checked
// against what was read; whatever lies past a bad length is dropped, entries before it are kept.

#include "service/pmt_info.h"

#include <cstdint>

constexpr int pmtTableId = 0x02;
constexpr int privateDataStreamType = 6; // the stream type teletext travels as
constexpr int teletextDescriptorTag = 0x56;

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

// Calls visit(streamType, pid, descriptors, length) for each entry of the elementary-stream loop
// of a section that readPmtHeader accepted; an entry that claims more bytes than are left ends
// the walk.
template <typename Visit>
void forEachStream(const uint8_t* section, const PmtSectionHeader& header, Visit visit) {
    constexpr int entryHead = 5; // stream_type, elementary_PID, ES_info_length
    const uint8_t* entry = section + header.loopOffset;
    for (int left = header.loopLength; left >= entryHead;) {
        int pid = (entry[1] & 0x1F) << 8 | entry[2];
        int infoLength = (entry[3] & 0x0F) << 8 | entry[4];
        if (infoLength > left - entryHead)
            return;
        visit(entry[0], pid, entry + entryHead, infoLength);
        entry += entryHead + infoLength;
        left -= entryHead + infoLength;
    }
}

// Calls visit(tag, body, bodyLength) for each descriptor that lies wholly inside a loop of length
// bytes; a descriptor that claims more bytes than are left ends the walk. visit returns false to
// stop.
template <typename Visit>
void walkDescriptors(const uint8_t* descriptors, int length, Visit visit) {
    int at = 0;
    while (length - at >= 2) {
        int tag = descriptors[at];
        int bodyLength = descriptors[at + 1];
        if (bodyLength > length - at - 2)
            return;
        if (!visit(tag, descriptors + at + 2, bodyLength))
            return;
        at += 2 + bodyLength;
    }
}

// One page a teletext descriptor announces.
struct TeletextAnnouncement {
    const char* language; // three ISO 639 letters as sent, before the alias rule
    int type;             // teletext_type: 2 subtitles, 5 subtitles for the hearing impaired, ...
    int magazine;         // 1..8
    int pageByte;         // the page number's two digits, e.g. 0x88
};

// Calls page(const TeletextAnnouncement&) for each whole entry of a teletext descriptor's body.
template <typename Page> void forEachAnnouncedPage(const uint8_t* body, int length, Page page) {
    constexpr int entryBytes = 5;
    for (int at = 0; length - at >= entryBytes; at += entryBytes) {
        const uint8_t* entry = body + at;
        int magazine = entry[3] & 7;
        page(TeletextAnnouncement{reinterpret_cast<const char*>(entry), entry[3] >> 3,
                                  magazine == 0 ? 8 : magazine, entry[4]});
    }
}

// The descriptors of one teletext stream: type 2 (subtitle) entries are added to info.
void parseTeletextDescriptors(PmtInfo& info, const uint8_t* descriptors, int length, int pid);

// The ISO 639 language descriptors of one MPEG audio stream are added to info.
void parseAudioDescriptors(PmtInfo& info, int streamType, const uint8_t* descriptors, int length,
                           int pid);
