#pragma once
// Plays the current channel in real time, packet by packet on its schedule, and keeps the
// system time clock of the picture being shown. Only the current channel plays, as a receiver
// is tuned to one service; a zap starts the new channel from its beginning.

#include "emulator/channel.h"
#include "emulator/event_loop.h"
#include "transport/continuity.h"

#include <functional>
#include <map>
#include <vector>

namespace emulator {

class Player {
  public:
    struct Listener {
        std::function<void(const ts::Packet&)> played;
        std::function<void()> restarted;               // a zap or a new round of the recording
        std::function<void(uint16_t pid)> lostPackets; // a continuity error on a PID
    };

    // plays: how many times each channel is played before it stops; 0 loops for ever.
    void setUp(std::vector<Channel>& all, unsigned plays, Listener listener);
    // Tunes to channel index (0-based) and starts it from the beginning.
    void zap(size_t index, TimePoint now);
    // Plays every packet that is due; asks the loop to wake for the next one.
    void advance(TimePoint now, EventLoop& loop);
    // The clock of the picture shown at `now`: 33 bits of 90 kHz, the decoder delay behind the
    // stream.
    uint64_t stc(TimePoint now) const;
    void setDecoderDelay(int milliseconds) { decoderDelayTicks = milliseconds * 90; }
    // Moves the time base by ticks (modulo 2^33): the clock, and the time stamps of the PES
    // headers played from now on, as at a discontinuity of the broadcast's clock. It holds for
    // every channel and round that follows.
    void shiftTimeBase(int64_t ticks);
    // The shift that makes the clock read `value` at `now`.
    int64_t shiftToReach(uint64_t value, TimePoint now) const;
    size_t currentIndex() const { return current; }
    const Channel& currentChannel() const { return (*channels)[current]; }
    size_t channelCount() const { return channels->size(); }
    // True once the current channel has played as often as it should.
    bool finished() const { return done; }

  private:
    int64_t ticksSinceStart(TimePoint now) const;
    void beginRound(TimePoint start);

    std::vector<Channel>* channels = nullptr;
    Listener listener;
    unsigned plays = 0;
    size_t current = 0;
    unsigned round = 0;
    size_t next = 0; // the next packet to play
    TimePoint roundStart;
    bool done = false;
    int64_t decoderDelayTicks = 0;
    int64_t timeShift = 0; // modulo 2^33
    std::map<uint16_t, ts::ContinuityCheck> continuity;
};

} // namespace emulator
