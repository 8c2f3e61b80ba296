#include "teletext/packet_address.h"

namespace teletext {

namespace {

// Bit n (1..4) of a Hamming 8/4 nibble as 0 or 1; -1 for an unreadable byte.
int controlBit(uint8_t nibble, int n) {
    return nibble == 255 ? -1 : (nibble >> (n - 1)) & 1;
}

} // namespace

bool readPageHeader(const uint8_t* unit, int magazine, PageHeader& header) {
    uint8_t units = hamming84(unit[4]);
    uint8_t tens = hamming84(unit[5]);
    if (units > 9 || tens > 9)
        return false;
    header.page = magazine << 8 | tens << 4 | units;
    header.erasePage = controlBit(hamming84(unit[7]), 4);
    header.subtitle = controlBit(hamming84(unit[9]), 4);
    // C12, C13 and C14 travel in bits 2, 3 and 4 of their byte, C12 the most significant.
    uint8_t c = hamming84(unit[11]);
    header.nationalOption =
        c == 255 ? -1 : controlBit(c, 2) * 4 + controlBit(c, 3) * 2 + controlBit(c, 4);
    return true;
}

bool isHeaderOfPage(const uint8_t* unit, int length, int page) {
    int magazine = magazineOf(unit, length);
    if (magazine == 0 || magazine != page >> 8 || packetOf(unit) != 0)
        return false;
    // Compared digit for digit, so that a page number the tables give in hexadecimal is met too.
    return (magazine << 8 | hamming84(unit[5]) << 4 | hamming84(unit[4])) == page;
}

} // namespace teletext
