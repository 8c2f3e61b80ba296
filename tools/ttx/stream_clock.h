#pragma once
// The time of a recording as its subtitles are timed: 90 kHz ticks since the first time stamp
// decoded, taken from the PES time stamps and, where the programme has one, its PCR.
//
// Recordings are damaged and joined: a lone time stamp may be corrupt, and the clock may step
// where two recordings meet. With a PCR, a stamp is believed when it lies near the PCR (teletext
// is stamped a little ahead of the clock it goes with), and the time runs with the PCR, whose
// steps back or far forward are discontinuities that add no time. Without one, a stamp that
// leaps far from the one before is held in doubt: when the next stamp goes on from the old
// clock, it was a lone corrupt stamp; when it goes on from the new one, the clock stepped and
// time goes on from there. Either way the doubtful packet keeps the time reached before it.

#include <cstdint>

class StreamClock {
  public:
    static constexpr int64_t ticksPerSecond = 90000;
    // Jitter and reordering of stamps: steps back up to this are believed.
    static constexpr int64_t greatestStepBack = ticksPerSecond;
    // Without a PCR, silence between subtitles up to this long is believed.
    static constexpr int64_t greatestLeap = 10 * 60 * ticksPerSecond;
    // How far a believable stamp lies from the PCR, either way.
    static constexpr int64_t greatestLead = 10 * ticksPerSecond;
    // A PCR step forward beyond this (or any step back) is a discontinuity.
    static constexpr int64_t greatestPcrGap = 10 * ticksPerSecond;

    // The 33-bit base of a PCR of the programme.
    void reference(uint64_t pcr);
    // The 33-bit time stamp of a PES packet.
    void stamp(uint64_t pts);

    // The time of the last packet stamped.
    int64_t now() const { return elapsed; }
    // The latest time the stream reached, with the PCR that came after the last stamp.
    int64_t last() const;

  private:
    void stampWithoutPcr(uint64_t pts);
    void stampByPcr(uint64_t pts);

    bool started = false;
    int64_t elapsed = 0;

    // Without a PCR.
    uint64_t lastPts = 0;
    bool doubt = false;
    uint64_t doubtfulPts = 0;

    // With a PCR.
    bool havePcr = false;
    uint64_t lastPcr = 0;
    int64_t pcrTime = 0;        // PCR ticks summed over its continuous stretches
    int64_t pcrTimeAtStamp = 0; // pcrTime when the last stamp came
    int64_t lastLead = 0;       // of the last stamp believed
    bool timedByPcr = false;    // the last stamp was timed through the PCR
    int64_t lastStampTime = 0;  // pcrTime + lead of that stamp
};
