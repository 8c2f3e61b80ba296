/*
 * Decodes a Hamming 24/18 triplet and traces any reception fault at level 3: a double error is
 * traced as such, and a single error with its syndrome and, when located, the corrected bytes. The
 * decoded value is returned in every case.
 */
#include "display/triplet_trace.h"

#include "teletext/hamming.h"
#include "trace/tracer.h"

uint32_t decodeTracedTriplet(const uint8_t* triplet) {
    TripletFault fault;
    uint32_t value = hamming2418(triplet, &fault);
    if (fault.syndrome == 0)
        return value;
    const uint8_t* b = fault.received;
    // An even count of flipped bits cannot be located, so no correction is traced for it.
    if (fault.evenCount) {
        tracer.log(3, "Hamming Error:  %2.2x-%2.2x-%2.2x Double", b[0], b[1], b[2]);
        return value;
    }
    tracer.log(3, "Hamming Error:  %2.2x-%2.2x-%2.2x with error %d", b[0], b[1], b[2],
               fault.syndrome);
    if (fault.located)
        tracer.log(3, "Hamming Correct:  %2.2x-%2.2x-%2.2x", fault.corrected[0], fault.corrected[1],
                   fault.corrected[2]);
    return value;
}
