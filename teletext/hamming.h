#pragma once
// Decoding of the three codes that protect teletext bytes: Hamming 8/4 (addresses, page numbers,
// control bits), odd parity (row characters) and Hamming 24/18 (enhancement triplets).
//
// Every function takes bytes exactly as a DVB data unit carries them: their bit order is the
// reverse of the order in which the teletext code numbers the bits, so each byte is reversed
// through the table first, and after that b1 of the code is bit 0 of the byte.

#include <cstdint>

// One constant table of 512 bytes, complete before main runs and never written again, so every
// thread may read it without a lock.
struct HammingTables {
    // Entries 0..255: the Hamming 8/4 entry of a byte in code order. Bits 0..3 hold the data
    // nibble after single-error correction, bit 7 is set when the byte has an even number of one
    // bits (which doubles as the even-parity flag of any byte), and an uncorrectable byte holds
    // hammingUncorrectable instead.
    static constexpr int decodeBase = 0;
    // Entries 256..511: each byte with its eight bits in reverse order.
    static constexpr int reverseBase = 256;
    static constexpr uint8_t hammingUncorrectable = 0x7F;
    static constexpr uint8_t evenParityBit = 0x80;

    uint8_t entry[512];
};

extern const HammingTables hammingTables;

// The value hamming2418 gives for a triplet it cannot correct.
constexpr uint32_t hamming2418Uncorrectable = 0xFFFFFF;

inline uint8_t reverseBits(uint8_t b) {
    return hammingTables.entry[HammingTables::reverseBase + b];
}

// 1 when x (already in code order) has an even number of one bits, else 0.
inline int evenParity(uint8_t x) {
    return hammingTables.entry[x] >> 7;
}

// The data nibble 0..15 of a Hamming 8/4 byte, a single-bit error corrected silently; 255 when
// the byte holds a double error. Bits 4..6 of an entry are set only in the double-error value,
// so that one mask tells the two cases apart.
inline uint8_t hamming84(uint8_t b) {
    uint8_t e = hammingTables.entry[reverseBits(b)];
    return (e & 0x70) ? 255 : static_cast<uint8_t>(e & 0x0F);
}

// The 7-bit character code of a row byte. The parity bit is dropped, not tested: a character
// with a parity error is shown as received rather than lost.
inline uint8_t parity7(uint8_t b) {
    return reverseBits(b) & 0x7F;
}

// What hamming2418 found wrong with a triplet, for whoever keeps a trace of reception errors.
struct TripletFault {
    int syndrome = 0;          // 0: the triplet was clean
    bool evenCount = false;    // an even number of bits flipped: found, but not located
    bool located = false;      // a single error at position syndrome (1..24) was corrected
    uint8_t received[3] = {};  // the three bytes in code order, as they came
    uint8_t corrected[3] = {}; // the same after the correction, when located
};

// The 18-bit value of the triplet at p[0..2] (D1 in bit 0 up to D18 in bit 17) with a
// single-bit error corrected, or hamming2418Uncorrectable. When fault is given, it is filled in.
uint32_t hamming2418(const uint8_t* p, TripletFault* fault = nullptr);
