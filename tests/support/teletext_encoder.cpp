/*
 * Encodes the protected fields of teletext data units: Hamming 8/4 nibbles from a fixed table,
 * odd-parity characters and Hamming 24/18 triplets, with every byte bit-reversed as carried.
 * unitFor starts each 44-byte unit with its fixed bytes and protected address. The header, row and
 * packet 26 builders fill the rest.
 */
#include "support/teletext_encoder.h"

#include "teletext/hamming.h"

namespace testing_support {

namespace {

int ones(uint32_t v) {
    return __builtin_popcount(v);
}

std::vector<uint8_t> unitFor(int magazine, int packet) {
    std::vector<uint8_t> unit(44, 0);
    unit[0] = 0x2C;
    unit[1] = 0xE4;
    // The packet number's low bit joins the three magazine bits and its other four bits take the
    // next byte; packet 26, for example, leaves bit 3 clear and puts 13 in byte 3.
    unit[2] = hamming84Byte((magazine & 7) | (packet & 1) << 3);
    unit[3] = hamming84Byte(packet >> 1);
    return unit;
}

} // namespace

uint8_t hamming84Byte(int nibble) {
    static const uint8_t codeWords[16] = {0xA8, 0x40, 0x92, 0x7A, 0x26, 0xCE, 0x1C, 0xF4,
                                          0x0B, 0xE3, 0x31, 0xD9, 0x85, 0x6D, 0xBF, 0x57};
    return codeWords[nibble & 15];
}

uint8_t parityByte(int code) {
    uint8_t b = code & 0x7F;
    // Makes the count of ones odd: 'A' (0x41, two ones) becomes 0xC1 before reversal.
    if (ones(b) % 2 == 0)
        b |= 0x80; // odd parity
    return reverseBits(b);
}

void hamming2418Bytes(uint32_t value, uint8_t* out) {
    // Positions 1..24 (bit p-1 of a 24-bit word); data in the positions that are not powers of
    // two, below 24.
    uint32_t word = 0;
    int bit = 0;
    // The 18 low value bits fill positions 3, 5-7, 9-15 and 17-23 in order; higher bits are
    // ignored.
    for (int position = 1; position <= 23; ++position) {
        if ((position & (position - 1)) == 0)
            continue;
        if ((value >> bit++) & 1)
            word |= 1u << (position - 1);
    }
    // Each check bit makes its covered group odd, itself included; bit 24 then does the same for
    // the whole word.
    for (int check = 1; check <= 16; check <<= 1) {
        uint32_t covered = 0;
        for (int position = 1; position <= 23; ++position)
            if (position & check)
                covered |= word & (1u << (position - 1));
        if (ones(covered) % 2 == 0)
            word |= 1u << (check - 1);
    }
    if (ones(word) % 2 == 0)
        word |= 1u << 23;
    for (int i = 0; i < 3; ++i)
        out[i] = reverseBits(static_cast<uint8_t>(word >> (8 * i)));
}

uint32_t triplet(int address, int mode, int data) {
    return static_cast<uint32_t>(address | mode << 6 | data << 11);
}

std::vector<uint8_t> headerUnit(int page, HeaderControl control) {
    std::vector<uint8_t> unit = unitFor(page >> 8, 0);
    unit[4] = hamming84Byte(page & 15);
    unit[5] = hamming84Byte((page >> 4) & 15);
    for (int i = 6; i < 12; ++i)
        unit[i] = hamming84Byte(0);
    unit[7] = hamming84Byte(control.erase ? 8 : 0);
    unit[9] = hamming84Byte(control.subtitle ? 8 : 0);
    int option = control.nationalOption;
    // The option bits go in reversed: option 1 sets bit 3, option 4 sets bit 1.
    unit[11] =
        hamming84Byte(((option >> 2) & 1) << 1 | ((option >> 1) & 1) << 2 | (option & 1) << 3);
    for (int i = 12; i < 44; ++i)
        unit[i] = parityByte(' ');
    return unit;
}

std::vector<uint8_t> rowUnit(int magazine, int packet, const std::string& codes) {
    std::vector<uint8_t> unit = unitFor(magazine, packet);
    for (int i = 0; i < 40; ++i)
        unit[4 + i] = parityByte(i < static_cast<int>(codes.size()) ? codes[i] : ' ');
    return unit;
}

std::vector<uint8_t> enhancementUnit(int magazine, const std::vector<uint32_t>& triplets) {
    std::vector<uint8_t> unit = unitFor(magazine, 26);
    unit[4] = hamming84Byte(0);
    for (int i = 0; i < 13; ++i)
        hamming2418Bytes(i < static_cast<int>(triplets.size()) ? triplets[i] : triplet(63, 31, 0),
                         &unit[5 + 3 * i]);
    return unit;
}

} // namespace testing_support
