#pragma once
// The continuity check of one PID (ISO/IEC 13818-1 2.4.3.3): the continuity_counter of each
// packet with a payload counts on by one modulo 16. The same counter again is a repeated packet,
// which a multiplex may send once more; any other step means packets were lost, except where the
// discontinuity_indicator (2.4.3.5) announces that the counter starts afresh.

#include "transport/transport_stream.h"

#include <cstdint>

namespace ts {

class ContinuityCheck {
  public:
    enum Step {
        Follows,   // the next packet, or the first one seen
        Repeated,  // the packet before, sent again: its payload is taken once
        Lost,      // packets are missing before this one
        Unusable,  // transport_error_indicator set, or an adaptation field that overruns
        NoPayload, // the counter does not count on
    };

    // One transport packet of the PID (packetSize bytes, sync byte checked by the caller).
    Step take(const uint8_t* packet) {
        uint8_t control = packet[3];
        bool adaptation = control & 0x20;
        if ((packet[1] & 0x80) || (adaptation && 5u + packet[4] > packetSize)) {
            last = -1; // its counter is not to be trusted either
            return Unusable;
        }
        if (!(control & 0x10))
            return NoPayload;
        int counter = control & 0x0F;
        bool discontinuity = adaptation && packet[4] > 0 && (packet[5] & 0x80);
        int before = last;
        last = counter;
        if (discontinuity || before < 0)
            return Follows;
        if (counter == before)
            return Repeated;
        return counter == ((before + 1) & 0x0F) ? Follows : Lost;
    }
    // Forgets the counter, as after a change of channel: the next packet follows whatever it says.
    void reset() { last = -1; }

  private:
    int last = -1;
};

} // namespace ts
