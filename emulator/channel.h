#pragma once
// A channel: one recording, with its PAT and PMT found, its damage reported and its play
// schedule worked out. The same recording may be offered again under another PMT PID, so that
// zapping between the two looks like a change of service to the daemon.

#include "emulator/schedule.h"
#include "transport/transport_stream.h"

#include <string>

namespace emulator {

struct Channel {
    std::string path;
    ts::Recording recording;
    int pmtPid = -1; // as offered, after a new PMT PID was given; -1 without a PAT
    int programNumber = -1;
    int pcrPid = 0x1FFF;
    Schedule schedule;
    double seconds() const;
};

// spec is FILE or FILE@PMTPID (decimal or 0x hex). Writes what it found, damage included, to the
// event log; false with a message in error when the recording cannot be used.
bool loadChannel(const std::string& spec, int number, uint64_t leadTicks, Channel& channel,
                 std::string& error);

} // namespace emulator
