#pragma once
// The address of a teletext packet (its magazine and packet number) and the page header that
// packet 0 carries, read from a data unit as the PES packet holds it (the bytes after
// data_unit_length): line, framing code, two address bytes, then 40 data bytes.

#include "teletext/hamming.h"

#include <cstdint>

namespace teletext {

constexpr int unitLength = 44;
constexpr uint8_t framingCode = 0xE4;

// The magazine 1..8 of a data unit; 0 when the bytes are not a teletext packet (fewer than 44,
// another framing code) or the first address byte is unreadable. Decoding it alone lets a reader
// of one magazine pass over the rest of a whole service cheaply.
inline int magazineOf(const uint8_t* unit, int length) {
    if (!unit || length < unitLength || unit[1] != framingCode)
        return 0;
    uint8_t a = hamming84(unit[2]);
    if (a == 255)
        return 0;
    return (a & 7) == 0 ? 8 : a & 7;
}

// The packet number 0..31 of a unit whose magazine was read; -1 when the second address byte is
// unreadable.
inline int packetOf(const uint8_t* unit) {
    uint8_t b = hamming84(unit[3]);
    return b == 255 ? -1 : (hamming84(unit[2]) >> 3) | (b << 1);
}

// A page header (packet 0). Each control bit is -1 when the byte that carries it holds a double
// error: what that means is the reader's to decide.
struct PageHeader {
    int page = 0;            // magazine << 8 | tens << 4 | units
    int erasePage = -1;      // C4
    int subtitle = -1;       // C6
    int nationalOption = -1; // C12..C14 as a number 0..7
};

// The header in a unit of magazine 1..8 whose packet number is 0; false for time filling (a
// page number with a digit that is not decimal, or unreadable), which ends no page.
bool readPageHeader(const uint8_t* unit, int magazine, PageHeader& header);

// Whether a unit is a readable header of page (magazine << 8 | tens << 4 | units), which the
// tables may name with hexadecimal digits too.
bool isHeaderOfPage(const uint8_t* unit, int length, int page);

} // namespace teletext
