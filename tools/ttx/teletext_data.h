#pragma once
// Reading a teletext PES packet without decoding it: its data units, and the page headers among
// them. Choosing a page, telling which kind of unit carries it and listing a stream's pages all
// look at headers only, long before (or instead of) the page decoder.

#include "display/hamming.h"

#include <cstddef>
#include <cstdint>

namespace teletext {

constexpr int ordinaryUnit = 0x02; // teletext that is not marked as subtitles
constexpr int subtitleUnit = 0x03;
constexpr int unitLength = 44;
constexpr uint8_t framingCode = 0xE4;

// A page header (packet 0) as its Hamming-protected bytes give it.
struct PageHeader {
    int page = 0; // magazine << 8 | tens << 4 | units
    bool subtitle = false;  // C6
    int nationalOption = -1; // C12..C14 as a number 0..7; -1 when unreadable
};

// The data identifier of 0x10..0x1F that marks a PES packet as teletext.
inline bool isTeletextPes(const uint8_t* pes, size_t size) {
    return size > 9 && size > 9u + pes[8] && (pes[9 + pes[8]] >> 4) == 0x1;
}

// Calls unit(id, bytes) for every whole teletext data unit (ordinary or subtitle) of a teletext
// PES packet of size bytes.
template <typename Unit> void forEachTeletextUnit(const uint8_t* pes, size_t size, Unit unit) {
    if (!isTeletextPes(pes, size))
        return;
    for (size_t at = 10u + pes[8]; at + 2 <= size;) {
        size_t length = pes[at + 1];
        if (at + 2 + length > size)
            break;
        int id = pes[at];
        if ((id == ordinaryUnit || id == subtitleUnit) && length >= unitLength)
            unit(id, pes + at + 2);
        at += 2 + length;
    }
}

// Magazine 1..8 and packet number of a unit of 44 bytes; false when its address is unreadable.
inline bool unitAddress(const uint8_t* unit, int& magazine, int& packet) {
    uint8_t a = hamming84(unit[2]);
    uint8_t b = hamming84(unit[3]);
    if (unit[1] != framingCode || a == 255 || b == 255)
        return false;
    magazine = (a & 7) == 0 ? 8 : a & 7;
    packet = (a >> 3) | (b << 1);
    return true;
}

// The header a unit carries; false for other packets, unreadable ones and time filling.
inline bool pageHeader(const uint8_t* unit, PageHeader& header) {
    int magazine, packet;
    if (!unitAddress(unit, magazine, packet) || packet != 0)
        return false;
    uint8_t units = hamming84(unit[4]);
    uint8_t tens = hamming84(unit[5]);
    if (units > 9 || tens > 9)
        return false;
    header.page = magazine << 8 | tens << 4 | units;
    uint8_t s4 = hamming84(unit[9]);
    uint8_t c = hamming84(unit[11]);
    header.subtitle = s4 != 255 && (s4 & 8);
    header.nationalOption =
        c == 255 ? -1 : ((c >> 1) & 1) * 4 + ((c >> 2) & 1) * 2 + ((c >> 3) & 1);
    return true;
}

} // namespace teletext
