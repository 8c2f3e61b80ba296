#pragma once
// A channel: one programme of a recording, with its PAT and PMT found, its damage reported and
// its play schedule worked out. A recording of a whole multiplex offers each programme of its PAT
// as a channel of its own; the same recording may also be offered again under another PMT PID,
// so that zapping between the two looks like a change of service to the daemon.

#include "emulator/schedule.h"
#include "transport/transport_stream.h"

#include <memory>
#include <string>
#include <vector>

namespace emulator {

struct Channel {
    std::string path;
    // Shared by the programmes of one recording: a multiplex is held in memory once.
    std::shared_ptr<ts::Recording> recording;
    int pmtPid = -1; // as offered, after a new PMT PID was given; -1 without a PAT
    int programNumber = -1;
    int pcrPid = 0x1FFF;
    Schedule schedule;
    double seconds() const;
};

// channelArgument is FILE[#PROGRAMME][@PMTPID] (numbers decimal or 0x hex). FILE alone gives
// one channel per programme of its PAT (one channel when it has none); #PROGRAMME only that
// programme; @PMTPID offers one programme (the first, or the one named) under another PMT PID.
// Appends the channels, numbered on from those already there, and writes what it found, damage
// included, to the event log; false with a message in error when the recording cannot be used.
bool loadChannels(const std::string& channelArgument, uint64_t leadTicks,
                  std::vector<Channel>& channels, std::string& error);

} // namespace emulator
