#include "teletext/hamming.h"

#include "config/settings.h"
#include "display/triplet_trace.h"
#include "support/trace_capture.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

using namespace testing_support;

namespace {

// The encoders below follow the code's generator equations directly (bit k of a word is bit
// k + 1 of the code), independent of the decoding table, and produce bytes as a data unit
// carries them (reversed).

uint8_t flipOrder(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r |= ((b >> i) & 1) << (7 - i);
    return r;
}

int bit(uint32_t word, int position) {
    return (word >> (position - 1)) & 1;
}

uint8_t encode84(int nibble) {
    int d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1, d4 = (nibble >> 3) & 1;
    int p1 = 1 ^ d1 ^ d3 ^ d4;
    int p2 = 1 ^ d1 ^ d2 ^ d4;
    int p3 = 1 ^ d1 ^ d2 ^ d3;
    int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
    int code = p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7;
    return flipOrder(static_cast<uint8_t>(code));
}

// 24-bit code word: data D1..D18 at the positions that are not powers of two, parity bits at
// 1, 2, 4, 8, 16 each making its group odd, and position 24 making the whole word odd.
uint32_t encode2418Word(uint32_t value) {
    static const int dataPositions[18] = {3,  5,  6,  7,  9,  10, 11, 12, 13,
                                          14, 15, 17, 18, 19, 20, 21, 22, 23};
    uint32_t word = 0;
    for (int i = 0; i < 18; ++i)
        word |= ((value >> i) & 1u) << (dataPositions[i] - 1);
    for (int k = 0; k < 5; ++k) {
        int parity = 1;
        for (int position = 1; position <= 23; ++position)
            if ((position >> k) & 1)
                parity ^= bit(word, position);
        word |= uint32_t(parity) << ((1 << k) - 1);
    }
    word |= uint32_t(1 ^ __builtin_parity(word)) << 23;
    return word;
}

std::array<uint8_t, 3> asDataUnit(uint32_t word) {
    return {flipOrder(word & 0xFF), flipOrder((word >> 8) & 0xFF), flipOrder(word >> 16)};
}

uint32_t decode(uint32_t word) {
    return hamming2418(asDataUnit(word).data());
}

} // namespace

TEST(Hamming84, TheSixteenCodeWordsOfADataUnitDecodeToTheirNibbles) {
    const uint8_t codeWords[16] = {0xA8, 0x40, 0x92, 0x7A, 0x26, 0xCE, 0x1C, 0xF4,
                                   0x0B, 0xE3, 0x31, 0xD9, 0x85, 0x6D, 0xBF, 0x57};
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(encode84(n), codeWords[n]) << "the reference encoder disagrees at " << n;
        EXPECT_EQ(hamming84(codeWords[n]), n);
    }
}

TEST(Hamming84, EverySingleErrorIsCorrectedAndEveryDoubleErrorDetected) {
    for (int n = 0; n < 16; ++n) {
        const uint8_t code = encode84(n);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(hamming84(code ^ (1 << i)), n) << "nibble " << n << " bit " << i;
            for (int j = i + 1; j < 8; ++j) {
                EXPECT_EQ(hamming84(code ^ (1 << i) ^ (1 << j)), 255)
                    << "nibble " << n << " bits " << i << "," << j;
            }
        }
    }
}

// The test encoders and benchmarks build their data units with this table, so it is held against
// the independent reference here once, for every byte.
TEST(BitOrder, EveryByteIsReversed) {
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(reverseBits(static_cast<uint8_t>(x)), flipOrder(static_cast<uint8_t>(x))) << x;
}

TEST(Parity, CharacterBytesAndTheEvenParityFlag) {
    EXPECT_EQ(parity7(0x83), 0x41); // "A" with correct odd parity
    EXPECT_EQ(parity7(0x82), 0x41); // the parity error goes unnoticed
    EXPECT_EQ(parity7(0x00), 0x00);
    EXPECT_EQ(parity7(0xFE), 0x7F);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(evenParity(static_cast<uint8_t>(x)), __builtin_parity(x) ? 0 : 1) << x;
}

TEST(Hamming2418, EveryValueDecodesAndEverySingleErrorIsCorrected) {
    // Position 24 is covered by no test: an error there alone leaves the syndrome 0 and the
    // value intact, which is what the code promises too.
    for (uint32_t value = 0; value < (1u << 18); ++value) {
        const uint32_t word = encode2418Word(value);
        ASSERT_EQ(decode(word), value) << std::hex << value;
        for (int position = 0; position < 24; ++position)
            ASSERT_EQ(decode(word ^ (1u << position)), value)
                << std::hex << value << " bit " << std::dec << position + 1;
    }
}

TEST(Hamming2418, EveryDoubleErrorIsDetected) {
    // The code is linear apart from its constant parity sense, so a spread of values covers all
    // data patterns the syndrome can meet.
    for (uint32_t value = 0; value < (1u << 18); value += 61) {
        const uint32_t word = encode2418Word(value);
        for (int i = 0; i < 24; ++i)
            for (int j = i + 1; j < 24; ++j)
                ASSERT_EQ(decode(word ^ (1u << i) ^ (1u << j)), hamming2418Uncorrectable)
                    << std::hex << value << std::dec << " bits " << i + 1 << "," << j + 1;
    }
}

TEST(Hamming2418, TheUncorrectableValueReadsAsTheEndOfAPacket) {
    EXPECT_EQ(hamming2418Uncorrectable & 0x3F, 63u);
    EXPECT_EQ((hamming2418Uncorrectable >> 6) & 0x1F, 31u);
}

namespace {

// Collects what the daemon's tracer writes at the highest level while a test runs: the daemon
// traces the reception errors that hamming2418 reports.
class Hamming2418Trace : public ::testing::Test {
  protected:
    std::string console() const { return trace.text(); }
    TraceCapture trace;
};

} // namespace

TEST_F(Hamming2418Trace, ErrorsAreTracedWithTheBytesInCodeOrder) {
    const uint32_t value = 0x2A5C3;
    const uint32_t word = encode2418Word(value);
    struct Case {
        const char* what;
        uint32_t flips;
        uint32_t result;
        const char* expected; // the lines for this case, in order
    };
    // The word's bytes in code order are 9d 5c d4.
    const Case cases[] = {
        {"clean", 0, value, ""},
        {"single error at 5", 1u << 4, value,
         "QUILP_TEXT: Hamming Error:  8d-5c-d4 with error 5\r\n"
         "QUILP_TEXT: Hamming Correct:  9d-5c-d4\r\n"},
        {"double error", (1u << 0) | (1u << 9), hamming2418Uncorrectable,
         "QUILP_TEXT: Hamming Error:  9c-5e-d4 Double\r\n"},
        // Three flips make an odd count again: syndrome 1 ^ 8 ^ 16 = 25 points past the word.
        {"syndrome above 24", (1u << 0) | (1u << 7) | (1u << 15), hamming2418Uncorrectable,
         "QUILP_TEXT: Hamming Error:  1c-dc-d4 with error 25\r\n"},
    };
    ASSERT_EQ(word, 0xD45C9Du);
    std::string expectedConsole;
    for (const Case& c : cases) {
        EXPECT_EQ(decodeTracedTriplet(asDataUnit(word ^ c.flips).data()), c.result) << c.what;
        expectedConsole += c.expected;
        EXPECT_EQ(console(), expectedConsole) << c.what;
    }
}

TEST_F(Hamming2418Trace, NothingIsTracedBelowTheHighestLevel) {
    settings.traceLevel = 2;
    EXPECT_EQ(decode(encode2418Word(0x155) ^ 1u), 0x155u);
    EXPECT_EQ(console(), "");
}
