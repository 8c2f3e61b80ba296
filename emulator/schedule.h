#pragma once
// When each packet of a recording is played, and what the system time clock reads meanwhile.
//
// With a PCR the clock is the PCR, interpolated between its samples by packet position. Without
// one (a recording of teletext alone carries none) the PES time stamps pace the play: each PES
// packet is complete `lead` ticks before its PTS, as a broadcaster sends subtitles a little ahead
// of the picture they belong to, and the clock is the PTS minus that lead at that moment. Where
// the clock jumps (a splice, a wrap of the 33-bit counter) the play goes on at the recording's
// average pace and the clock jumps with the stream, as a receiver's would.

#include "transport/transport_stream.h"

#include <cstdint>
#include <vector>

namespace emulator {

constexpr uint64_t ticksPerSecond = 90000;

struct Schedule {
    enum Source { Pcr, Pts, Nominal };
    Source source = Nominal;
    uint16_t clockPid = 0x1FFF;     // the PID whose PCR or PTS paces the play
    std::vector<uint64_t> clock;    // the clock while packet i is the last one played
    std::vector<uint64_t> playTick; // when packet i is played, in ticks after the play began
    uint64_t spacing = 0;           // the average ticks between two packets
};

// pcrPid: the PCR PID the PMT names, or 0x1FFF to take the first PID that carries a PCR.
Schedule buildSchedule(const ts::Recording& recording, uint64_t leadTicks, uint16_t pcrPid);

} // namespace emulator
