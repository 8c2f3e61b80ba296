#include "teletext/hamming.h"

#include <cstring>

namespace {

constexpr int bitCount(unsigned x) {
    int n = 0;
    for (; x; x &= x - 1)
        ++n;
    return n;
}

constexpr bool oddBits(unsigned x) {
    return bitCount(x) & 1;
}

// The Hamming 8/4 entry of byte i (b1 = bit 0). Each of the tests A, B, C covers one parity bit
// and three data bits and fails when its bits have even parity; the byte as a whole carries
// odd parity through the fourth parity bit.
constexpr uint8_t hamming84Entry(unsigned i) {
    const bool failA = !oddBits(i & 0xA3);
    const bool failB = !oddBits(i & 0x8E);
    const bool failC = !oddBits(i & 0x3A);
    const bool even = !oddBits(i);
    const int failures = failA + failB + failC;
    // A failed test with the overall parity intact means two bits flipped.
    if (failures > 0 && !even)
        return HammingTables::hammingUncorrectable;
    // D1..D4 travel in b2, b4, b6, b8.
    unsigned data = ((i >> 1) & 1) | ((i >> 2) & 2) | ((i >> 3) & 4) | ((i >> 4) & 8);
    if (failures >= 2) {
        // Two or three failed tests point at the one data bit they share.
        if (failA && failB && failC)
            data ^= 1;
        else if (failB && failC)
            data ^= 2;
        else if (failA && failC)
            data ^= 4;
        else
            data ^= 8;
    }
    return static_cast<uint8_t>(data | (even ? HammingTables::evenParityBit : 0));
}

constexpr uint8_t reversed(unsigned i) {
    unsigned r = 0;
    for (int bit = 0; bit < 8; ++bit)
        r |= ((i >> bit) & 1) << (7 - bit);
    return static_cast<uint8_t>(r);
}

constexpr HammingTables buildHammingTables() {
    HammingTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        t.entry[HammingTables::decodeBase + i] = hamming84Entry(i);
        t.entry[HammingTables::reverseBase + i] = reversed(i);
    }
    return t;
}

// Built by the compiler, so the table is in place before any code of the process runs.
constexpr HammingTables builtTables = buildHammingTables();

} // namespace

const HammingTables hammingTables = builtTables;

uint32_t hamming2418(const uint8_t* p, TripletFault* fault) {
    uint8_t b[3] = {reverseBits(p[0]), reverseBits(p[1]), reverseBits(p[2])};
    if (fault)
        *fault = TripletFault{};

    // The parity of a set of bits spread over three bytes is the parity of their exclusive-or,
    // so each test is one look-up. Bit k of byte n is bit 8n + k + 1 of the code; the tests
    // cover the positions whose number has bit 0, 1, 2, 3 or 4 set, and a test fails when its
    // bits have even parity. A single error at position s thus fails exactly the tests of s.
    const uint8_t all = b[0] ^ b[1] ^ b[2];
    const int syndrome = evenParity(all & 0x55) | evenParity(all & 0x66) << 1 |
                         evenParity(all & 0x78) << 2 |
                         evenParity((b[0] & 0x80) ^ (b[1] & 0x7F)) << 3 |
                         evenParity((b[1] & 0x80) ^ (b[2] & 0x7F)) << 4;

    if (syndrome != 0) {
        // The last bit gives the whole triplet odd parity: still odd means an even number of
        // flipped bits, which the code cannot locate; past position 24 there is nothing to flip.
        const bool evenCount = !evenParity(all);
        if (fault) {
            fault->syndrome = syndrome;
            fault->evenCount = evenCount;
            std::memcpy(fault->received, b, sizeof b);
        }
        if (evenCount || syndrome > 24)
            return hamming2418Uncorrectable;
        const int position = syndrome - 1;
        b[position / 8] ^= static_cast<uint8_t>(1u << (position & 7));
        if (fault) {
            fault->located = true;
            std::memcpy(fault->corrected, b, sizeof b);
        }
    }

    return ((b[0] >> 2) & 1u) | ((b[0] >> 3) & 0x0Eu) | (uint32_t(b[1] & 0x7F) << 4) |
           (uint32_t(b[2] & 0x7F) << 11);
}
