// When the emulator plays each packet, and what its clock reads: from the PCR, from the PES time
// stamps with a lead, and across a jump of the stream's clock.

#include "emulator/schedule.h"
#include "support/receiver_root.h"
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A packet of PID 0x100 with an adaptation field carrying a PCR, or stuffing alone.
std::vector<uint8_t> packet(uint8_t continuity, bool withPcr, uint64_t pcr) {
    // Filled with 0xFF so that every byte past the adaptation field is stuffing; 0x30 in byte 3
    // marks an adaptation field and a payload, beside the continuity counter.
    std::vector<uint8_t> p(ts::packetSize, 0xFF);
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = static_cast<uint8_t>(0x30 | continuity);
    // The adaptation field is 7 bytes with a PCR (flags plus 6 PCR bytes) and 1 byte of flags
    // alone; 0x10 is the PCR flag.
    p[4] = withPcr ? 7 : 1;
    p[5] = withPcr ? 0x10 : 0x00;
    if (withPcr) {
        // The 33-bit PCR base fills bytes 6 to 9 from its top bit down, and its lowest bit goes
        // into bit 7 of byte 10; the extension stays zero.
        p[6] = static_cast<uint8_t>(pcr >> 25);
        p[7] = static_cast<uint8_t>(pcr >> 17);
        p[8] = static_cast<uint8_t>(pcr >> 9);
        p[9] = static_cast<uint8_t>(pcr >> 1);
        p[10] = static_cast<uint8_t>((pcr & 1) << 7 | 0x7E);
        p[11] = 0;
    }
    return p;
}

ts::Recording load(const ReceiverRoot& root, const std::vector<uint8_t>& bytes) {
    std::string path = root.folder() + "/recording.ts";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    ts::Recording recording;
    std::string error;
    // A failed load is reported, but the recording is still returned.
    EXPECT_TRUE(recording.load(path, error)) << error;
    return recording;
}

} // namespace

TEST(EmulatorSchedule, WithoutPcrEachPesPacketIsCompleteTheLeadBeforeItsTimeStamp) {
    ts::Recording recording;
    std::string error;
    ASSERT_TRUE(recording.load(dataPath("fr-teletext-889.ts"), error)) << error;
    const uint64_t lead = 27000;
    // The PTS counts 90 kHz ticks, so a lead of 27000 is 0.3 s.
    emulator::Schedule schedule = emulator::buildSchedule(recording, lead, 0x1FFF);
    EXPECT_EQ(schedule.source, emulator::Schedule::Pts);
    EXPECT_EQ(schedule.clockPid, 0x42C);

    size_t index = 0, checked = 0;
    ts::PesAssembler assembler([&](ts::PesPacket&& pes) {
        // When feeding packet index completes a PES packet, that packet's clock must read the lead
        // before the PES packet's PTS.
        EXPECT_EQ(schedule.clock[index], pes.pts - lead) << "packet " << index;
        ++checked;
    });
    for (; index < recording.packetCount(); ++index) {
        ts::Packet p;
        ts::parsePacket(recording.packetBytes(index), p);
        if (p.pid == 0x42C)
            assembler.feed(p);
        // Play ticks never go back, and between neighbours they advance exactly as the clock does.
        if (index > 0) {
            EXPECT_GE(schedule.playTick[index], schedule.playTick[index - 1]);
            EXPECT_EQ(schedule.clock[index] - schedule.clock[index - 1],
                      schedule.playTick[index] - schedule.playTick[index - 1]);
        }
    }
    EXPECT_EQ(checked, 916u);
}

TEST(EmulatorSchedule, PcrIsInterpolatedAndAJumpBackKeepsThePlayGoing) {
    ReceiverRoot root;
    // A PCR every 10 packets, 900 ticks apart, until packet 40; then the clock restarts lower.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 60; ++i) {
        // A PCR is written only when i is a multiple of 10, so successive PCRs are 900 ticks
        // apart, and packet 40 restarts the clock at 5000.
        uint64_t pcr = i < 40 ? 1000000 + i * 90 : 5000 + (i - 40) * 90;
        std::vector<uint8_t> p = packet(static_cast<uint8_t>(i & 15), i % 10 == 0, pcr);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    ts::Recording recording = load(root, bytes);
    emulator::Schedule schedule = emulator::buildSchedule(recording, 27000, 0x1FFF);
    EXPECT_EQ(schedule.source, emulator::Schedule::Pcr);
    EXPECT_EQ(schedule.spacing, 90u);
    // 900 ticks over 10 packets gives a spacing of 90: packet 5 reads 1000000 + 5 × 90 = 1000450,
    // and packet 39 is carried on past the last PCR to 1000000 + 39 × 90 = 1003510.
    EXPECT_EQ(schedule.clock[5], 1000450u);
    EXPECT_EQ(schedule.clock[39], 1003510u);
    EXPECT_EQ(schedule.clock[40], 5000u);
    EXPECT_EQ(schedule.clock[45], 5450u);
    // The play goes on at 90 ticks a packet even at packet 40, where the clock falls back by
    // 998510.
    for (size_t i = 1; i < 60; ++i)
        EXPECT_EQ(schedule.playTick[i] - schedule.playTick[i - 1], 90u) << "packet " << i;
}

TEST(EmulatorSchedule, RecordingWithoutTimeIsPlayedAtOnePacketPerMillisecond) {
    ReceiverRoot root;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> p = packet(static_cast<uint8_t>(i), false, 0);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    emulator::Schedule schedule = emulator::buildSchedule(load(root, bytes), 27000, 0x1FFF);
    EXPECT_EQ(schedule.source, emulator::Schedule::Nominal);
    // With no PCR and no PES time stamps, each packet takes 90 ticks, 1 ms at 90 kHz, so packet 4
    // plays at 4 × 90 = 360.
    EXPECT_EQ(schedule.playTick[4], 360u);
}
