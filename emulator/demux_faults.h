#pragma once
// Faults of the demultiplexer's PES filters, brought on by the "fault" command to see how a
// reader copes: reads that fail with the kernel's errors (EOVERFLOW when the filter's buffer was
// lost, EIO), a stall during which the filters deliver nothing, and packets delivered cut short.
// The demultiplexer endpoint consults this state; it holds nothing of the filters themselves.

#include "emulator/event_loop.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

class DemuxFaults {
  public:
    // The words after "fault" (see quilp_emu --help); "" or why they are wrong.
    std::string command(const std::vector<std::string>& words, TimePoint now);

    // The error this read of a PES filter fails with, 0 for none.
    int takeReadError();
    // Whether the PES filters deliver nothing now; a stall whose time is over ends here.
    bool stalled(TimePoint now);
    // The bytes of a PES packet about to be delivered, cut short when a cut is pending.
    void cut(std::vector<uint8_t>& packet);

  private:
    int readError = 0;
    unsigned failingReads = 0;
    bool stalling = false;
    TimePoint stallEnds = TimePoint::max();
    unsigned pendingCuts = 0;
};

} // namespace emulator
