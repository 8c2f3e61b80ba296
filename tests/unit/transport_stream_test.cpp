/*
 * Tests the transport stream layer on a French teletext recording and on packets built in place.
 * It covers section assembly and its CRC, PES assembly into whole or cut-short packets, refusal of
 * malformed packets, a recording's skipping of bytes off the 188-byte grid, and moving PTS and DTS
 * modulo 2^33. The FrenchRecording fixture loads the recording before each test. Recording tests
 * walk its packets by index, parse each one and feed only those of one PID to an assembler whose
 * callback collects what it hands on. pesHeader builds headers that the time-stamp tests compare
 * byte for byte.
 */
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include "support/receiver_root.h"
#include "teletext/pes_packet.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using testing_support::dataPath;

namespace {

struct FrenchRecording : ::testing::Test {
    void SetUp() override {
        std::string error;
        // A failed assertion in SetUp stops the test before its body runs, with the loader's error
        // text as the message.
        ASSERT_TRUE(recording.load(dataPath("fr-teletext-889.ts"), error)) << error;
    }
    ts::Recording recording;
};

// A PES header with its PTS (prefix 0011) and DTS (prefix 0001) coded as ISO/IEC 13818-1 codes
// them, marker bits set.
std::vector<uint8_t> pesHeader(uint64_t pts, uint64_t dts) {
    // Stream id 0xBD and then the flag bytes: 0xC0 announces both PTS and DTS, and 10 is
    // PES_header_data_length, room for exactly the two five-byte stamps that follow from byte 9.
    std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x20, 0x80, 0xC0, 10};
    for (auto [value, prefix] : {std::pair{pts, 0x30}, std::pair{dts, 0x10}}) {
        // Each stamp's 33 bits are spread over five bytes: bits 32–30 sit beside the prefix, then
        // come bits 29–22, 21–15, 14–7 and 6–0, and each group ending a byte is followed by a
        // marker bit of 1. For 9000 (0x2328) the bytes are 0x31, 0x00, 0x01, 0x46, 0x51.
        pes.push_back(static_cast<uint8_t>(prefix | (value >> 29 & 0x0E) | 1));
        pes.push_back(static_cast<uint8_t>(value >> 22));
        pes.push_back(static_cast<uint8_t>((value >> 14 & 0xFE) | 1));
        pes.push_back(static_cast<uint8_t>(value >> 7));
        pes.push_back(static_cast<uint8_t>((value << 1 & 0xFE) | 1));
    }
    return pes;
}

} // namespace

TEST_F(FrenchRecording, PmtSectionOnPid160IsWholeWithAValidCrc) {
    std::vector<ts::Section> sections;
    ts::SectionAssembler assembler([&](ts::Section&& s) { sections.push_back(std::move(s)); });
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        ASSERT_TRUE(ts::parsePacket(recording.packetBytes(i), packet));
        if (packet.pid == 160)
            assembler.feed(packet);
    }
    // The assembler hands on every section it completes on PID 160, 77 in this recording. Only the
    // first is inspected, with its fields read at their fixed offsets in a PMT section.
    ASSERT_EQ(sections.size(), 77u);
    const ts::Section& pmt = sections.front();
    EXPECT_TRUE(pmt.crcValid);
    EXPECT_EQ(pmt.bytes[0], 0x02);                     // table_id
    EXPECT_EQ((pmt.bytes[5] >> 1) & 0x1F, 2);          // version_number
    EXPECT_EQ(pmt.bytes[3] << 8 | pmt.bytes[4], 4006); // program_number
}

TEST_F(FrenchRecording, TeletextPesPacketsAreTwoTransportPacketsWithATimeStamp) {
    std::vector<ts::PesPacket> pes;
    ts::PesAssembler assembler([&](ts::PesPacket&& p) { pes.push_back(std::move(p)); });
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        ts::parsePacket(recording.packetBytes(i), packet);
        if (packet.pid == 0x42C)
            assembler.feed(packet);
    }
    // Called once every packet is fed, so that a PES packet still held when the stream ends is
    // handed on too.
    assembler.finish();
    ASSERT_EQ(pes.size(), 916u);
    for (const ts::PesPacket& p : pes) {
        // Each teletext PES packet here spans two transport payloads of 184 bytes, 368 in all.
        EXPECT_EQ(p.bytes.size(), 368u);
        EXPECT_TRUE(p.hasPts);
    }
    EXPECT_EQ(pes.front().pts, 3856608233u);
    EXPECT_EQ(pes.back().pts, 3859902233u);
}

TEST(TransportStream, CrcOfASectionWithItsCrcIsZeroAndACorruptedByteIsCaught) {
    uint8_t section[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                         0x0F, 0xA6, 0xE0, 0xA0, 0,    0,    0,    0};
    // The CRC of the first 12 bytes is stored big-endian in the last four. The MPEG-2 CRC-32 of a
    // section that ends in its own CRC then comes to 0, and flipping a single bit breaks that.
    uint32_t crc = ts::crc32(section, 12);
    for (int i = 0; i < 4; ++i)
        section[12 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(ts::crc32(section, sizeof section), 0u);
    section[8] ^= 1;
    EXPECT_NE(ts::crc32(section, sizeof section), 0u);
}

TEST(TransportStream, PacketWithoutSyncOrWithAnOverlongAdaptationFieldIsRefused) {
    // Byte 3 announces an adaptation field and a payload. The field's length of 200 exceeds the
    // 183 bytes left after the length byte, so the packet is refused. The length is then made 0
    // and the sync byte changed, so the second refusal can come only from the missing sync.
    uint8_t bytes[ts::packetSize] = {0x47, 0x40, 0x11, 0x30, 200};
    ts::Packet packet;
    EXPECT_FALSE(ts::parsePacket(bytes, packet));
    bytes[0] = 0x46;
    bytes[4] = 0;
    EXPECT_FALSE(ts::parsePacket(bytes, packet));
}

// A PES packet that lost its second transport packet is handed on as far as it came, marked cut
// short, with its time stamp: its whole data units are real rows, while a reader that needs whole
// packets can tell it apart.
TEST_F(FrenchRecording, PesPacketThatLostATransportPacketIsHandedOnCutShort) {
    std::vector<ts::PesPacket> pes;
    ts::PesAssembler assembler([&](ts::PesPacket&& p) { pes.push_back(std::move(p)); });
    bool skipped = false;
    for (size_t i = 0; i < 40; ++i) {
        ts::Packet packet;
        ts::parsePacket(recording.packetBytes(i), packet);
        if (packet.pid != 0x42C)
            continue;
        // Drops the first continuation packet of this PID after index 10: the second half of a PES
        // packet whose start was fed.
        if (!skipped && i > 10 && !packet.payloadStart) {
            skipped = true; // the second half of one PES packet never arrives
            continue;
        }
        assembler.feed(packet);
    }
    ASSERT_TRUE(skipped);
    ASSERT_GE(pes.size(), 2u);
    int cut = 0;
    for (const ts::PesPacket& p : pes) {
        // A cut packet keeps only its first transport payload, 184 bytes; whole ones are 368
        // bytes, as in the full recording.
        EXPECT_EQ(p.bytes.size(), p.whole ? 368u : 184u);
        EXPECT_TRUE(p.hasPts);
        cut += !p.whole;
    }
    EXPECT_EQ(cut, 1);
}

TEST(TransportStream, RecordingSkipsBytesOffThePacketGridAndAPartialLastPacket) {
    std::vector<uint8_t> bytes;
    // Four 188-byte packets filled with their index, three stray bytes after the second, then the
    // last 10 bytes cut off, leaving a last packet of 178. Three packets survive and 3 + 178 bytes
    // are skipped.
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> p(ts::packetSize, static_cast<uint8_t>(i));
        p[0] = ts::syncByte;
        bytes.insert(bytes.end(), p.begin(), p.end());
        if (i == 1)
            bytes.insert(bytes.end(), {0x00, 0x47, 0x11}); // garbage, one byte looking like a sync
    }
    bytes.resize(bytes.size() - 10);
    // The file goes beside the build folder and is removed once loaded, before the counts are
    // checked.
    std::string path = std::string(QUILP_BIN_DIR) + "/../grid-test.ts";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    ts::Recording recording;
    std::string error;
    ASSERT_TRUE(recording.load(path, error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(recording.packetCount(), 3u);
    // Byte 1 holds the fill byte, so 2 shows that the third packet kept is the one after the
    // garbage.
    EXPECT_EQ(recording.packetBytes(2)[1], 2); // the packet after the garbage, whole
    EXPECT_EQ(recording.skippedBytes(), 3u + 178u);
}

TEST(TransportStream, TimeStampsOfAPesHeaderMoveModuloTheirThirtyThreeBits) {
    constexpr uint64_t wrap = uint64_t{1} << 33;
    struct Case {
        uint64_t pts;
        int64_t ticks;
        uint64_t expected;
    } cases[] = {
        {1'000'000, 90'000, 1'090'000},
        {wrap - 9'000, 18'000, 9'000}, // over the wrap
        {9'000, -18'000, wrap - 9'000},
        {0x1'2345'6789, 0, 0x1'2345'6789},
    };
    // Each case shifts both stamps by ticks modulo 2^33. wrap − 9000 + 18000 comes out as 9000,
    // and 9000 − 18000 as wrap − 9000. The DTS, 3000 ticks earlier, must move by the same amount.
    for (const Case& c : cases) {
        std::vector<uint8_t> pes = pesHeader(c.pts, c.pts - 3'000);
        std::vector<uint8_t> expected = pesHeader(c.expected, c.expected - 3'000);
        ASSERT_TRUE(ts::shiftPesTimeStamps(pes.data(), pes.size(), c.ticks));
        EXPECT_EQ(pes, expected) << c.pts << " " << c.ticks; // DTS moved too, markers kept
    }
    std::vector<uint8_t> plain = pesHeader(5, 5);
    // Byte 7 holds PTS_DTS_flags. With 0 the call reports false and leaves every byte as it was.
    plain[7] = 0; // no time stamp announced: nothing moves
    std::vector<uint8_t> before = plain;
    EXPECT_FALSE(ts::shiftPesTimeStamps(plain.data(), plain.size(), 90'000));
    EXPECT_EQ(plain, before);
}

// A header whose PES_header_data_length is too short for the stamps its flags announce is
// damaged: the bytes after it are payload, which neither reading nor moving may take for a stamp.
TEST(TransportStream, TimeStampsAreReadAndMovedOnlyWhereTheHeaderHasRoomForThem) {
    uint64_t pts = 0;
    // Lengths of 0 and 4 both fall short of the 5 bytes that a PTS alone needs.
    for (uint8_t headerLength : {0, 4}) {
        std::vector<uint8_t> damaged = pesHeader(5, 5);
        damaged[8] = headerLength;
        const std::vector<uint8_t> unchanged = damaged;
        EXPECT_FALSE(teletext::readPresentationTime(damaged.data(), damaged.size(), pts))
            << int{headerLength};
        EXPECT_FALSE(ts::shiftPesTimeStamps(damaged.data(), damaged.size(), 90'000))
            << int{headerLength};
        EXPECT_EQ(damaged, unchanged) << int{headerLength};
    }
    std::vector<uint8_t> ptsOnly = pesHeader(5, 5);
    ptsOnly[8] = 5; // room for the PTS alone: where a DTS would stand, payload follows
    // Bytes from 14 onward lie past the 9-byte fixed header and the five PTS bytes, so with this
    // length they are payload.
    const std::vector<uint8_t> payload(ptsOnly.begin() + 14, ptsOnly.end());
    // Only the PTS moves: 5 + 90000 = 90005, while the bytes where a DTS would stand stay as they
    // were.
    ASSERT_TRUE(ts::shiftPesTimeStamps(ptsOnly.data(), ptsOnly.size(), 90'000));
    ASSERT_TRUE(teletext::readPresentationTime(ptsOnly.data(), ptsOnly.size(), pts));
    EXPECT_EQ(pts, 90'005u);
    EXPECT_EQ(std::vector<uint8_t>(ptsOnly.begin() + 14, ptsOnly.end()), payload);
}

TEST(TransportStream, TimeStampsOfAPacketMoveOnlyWhereItsPayloadBeginsAPesHeader) {
    struct Case {
        const char* what;
        uint8_t flags;   // payload_unit_start, adaptation field and payload
        size_t adaptive; // bytes of the adaptation field, its length byte included
        bool moves;
    } cases[] = {
        {"header in the payload", 0x40, 0, true},
        {"header after an adaptation field", 0x40, 20, true},
        {"no header begins", 0x00, 0, false},
        {"a start announced, no payload", 0x40, 184, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packet(ts::packetSize, 0xFF);
        packet[0] = ts::syncByte;
        packet[1] = c.flags;
        packet[2] = 0x42;
        // In adaptation_field_control, 0x10 means payload only, 0x20 an adaptation field only, and
        // 0x30 both. An adaptation field of 184 bytes fills the whole packet after its 4-byte
        // header.
        packet[3] = c.adaptive == 0 ? 0x10 : c.adaptive == 184 ? 0x20 : 0x30;
        if (c.adaptive > 0)
            packet[4] = static_cast<uint8_t>(c.adaptive - 1);
        std::vector<uint8_t> pes = pesHeader(1'000'000, 1'000'000);
        size_t at = 4 + c.adaptive;
        // With 184 bytes of adaptation field the header would start at byte 188, past the end, so
        // nothing is copied.
        if (at < ts::packetSize)
            std::copy(pes.begin(), pes.end(), packet.begin() + static_cast<long>(at));
        std::vector<uint8_t> expected = packet;
        if (c.moves) {
            std::vector<uint8_t> moved = pesHeader(1'090'000, 1'090'000);
            std::copy(moved.begin(), moved.end(), expected.begin() + static_cast<long>(at));
        }
        // Only a packet with payload_unit_start set and room for payload has its PES header moved
        // 90000 ticks, PTS and DTS alike. Otherwise the call returns false and the packet stays
        // unchanged.
        EXPECT_EQ(ts::shiftPacketTimeStamps(packet.data(), 90'000), c.moves) << c.what;
        EXPECT_EQ(packet, expected) << c.what;
    }
}
