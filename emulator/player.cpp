/*
 * Plays the current channel's recording packet by packet at the times its Schedule gives, counting
 * 90 kHz ticks from the start of the round. It derives the receiver's system clock from the same
 * count. setUp stores the channel list, the round limit and the listener. zap picks a channel and
 * starts round one, and advance then hands each due packet to the listener and asks the loop to
 * wake it for the next one. At the end of a round it either stops, once plays rounds are done, or
 * starts the next round straight after the last packet's slot. shiftTimeBase and shiftToReach move
 * the clock and the time stamps by an offset modulo 2^33.
 */
#include "emulator/player.h"

#include "emulator/event_log.h"

#include <cstring>

namespace emulator {

namespace {

// 2^33: the clock and the PES time stamps are 33-bit values, so masking with clockWrap - 1 reduces
// modulo 2^33.
constexpr int64_t clockWrap = int64_t{1} << 33;

} // namespace

// Keeps a pointer to the vector, so the vector must outlive the player.
void Player::setUp(std::vector<Channel>& all, unsigned playCount, Listener events) {
    channels = &all;
    plays = playCount;
    listener = std::move(events);
}

// 90000 ticks a second is 9 ticks per 100000 ns. For example, 1 s is 1e9 ns, giving 9e9 / 1e5 =
// 90000. Division truncates toward zero, so -1 ns gives 0 with remainder -9, and the correction
// makes it -1. elapsed * 9 stays within int64 for about 32 years of elapsed time.
int64_t Player::ticksSinceStart(TimePoint now) const {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - roundStart).count();
    // Floor division, so that the clock runs evenly through zero just before a round starts.
    int64_t scaled = elapsed * 9;
    int64_t ticks = scaled / 100000;
    return scaled % 100000 < 0 ? ticks - 1 : ticks;
}

// Resets the packet index and the per-PID continuity state, so the recording's jump back to its
// start is not reported as a loss.
void Player::beginRound(TimePoint start) {
    roundStart = start;
    next = 0;
    done = false;
    continuity.clear();
    ++round;
    eventLog.event("play channel %zu round %u", current + 1, round);
    if (listener.restarted)
        listener.restarted();
}

// Round 0 here becomes round 1 in beginRound, so the plays limit counts afresh on the new channel.
void Player::zap(size_t index, TimePoint now) {
    current = index;
    round = 0;
    roundStart = now;
    next = 0;
    eventLog.event("zap channel %zu pmt 0x%x", index + 1, currentChannel().pmtPid);
    beginRound(now);
}

// Sends every packet that is due in one call, then returns either after asking to be woken for the
// next packet or once the plays are done.
void Player::advance(TimePoint now, EventLoop& loop) {
    const Channel& channel = currentChannel();
    const Schedule& schedule = channel.schedule;
    size_t count = channel.recording->packetCount();
    for (;;) {
        if (done)
            return;
        if (next == count) {
            eventLog.event("channel %zu round %u played to its end", current + 1, round);
            // After round N of plays N the player stops. With plays 0 it never stops.
            if (plays != 0 && round >= plays) {
                done = true;
                return;
            }
            // The next round follows at the recording's pace, with the clock jumping back.
            auto length = std::chrono::nanoseconds((schedule.playTick.back() + schedule.spacing) *
                                                   100000 / 9);
            // For example, a last play tick of 900000 with spacing 90 gives 900090 × 100000 / 9 =
            // 10001000000 ns. The new round starts at the old start plus that length, not at now,
            // so a late call does not drift the pace.
            beginRound(roundStart + length);
            continue;
        }
        int64_t due = static_cast<int64_t>(schedule.playTick[next]);
        // For example, a due tick of 45000 asks for a wake-up 0.5 s after roundStart.
        if (ticksSinceStart(now) < due) {
            loop.wakeBy(roundStart + std::chrono::nanoseconds(due * 100000 / 9));
            return;
        }
        const uint8_t* bytes = channel.recording->packetBytes(next);
        uint8_t moved[ts::packetSize];
        // The packet is copied only when a shift is set, and the copy replaces the original only
        // when shiftPacketTimeStamps returns true.
        if (timeShift != 0) {
            std::memcpy(moved, bytes, sizeof moved);
            if (ts::shiftPacketTimeStamps(moved, timeShift))
                bytes = moved;
        }
        ts::Packet packet;
        // A packet that does not parse still moves next on, but it reaches neither the continuity
        // check nor the listener.
        if (ts::parsePacket(bytes, packet)) {
            if (continuity[packet.pid].take(bytes) == ts::ContinuityCheck::Lost &&
                listener.lostPackets)
                listener.lostPackets(packet.pid);
            if (listener.played)
                listener.played(packet);
        }
        ++next;
    }
}

// Extrapolates from the last packet sent: its clock value plus the ticks since its scheduled play
// tick, less the decoder delay, plus the shift. Before any packet it uses packet 0. For example,
// clock 1000000, play tick 90000 and 90900 ticks elapsed give 1000900. A negative result wraps, so
// -10 becomes 2^33 - 10.
uint64_t Player::stc(TimePoint now) const {
    const Schedule& schedule = currentChannel().schedule;
    size_t last = next > 0 ? next - 1 : 0;
    int64_t value = static_cast<int64_t>(schedule.clock[last]) + ticksSinceStart(now) -
                    static_cast<int64_t>(schedule.playTick[last]) - decoderDelayTicks + timeShift;
    return static_cast<uint64_t>(value) & (clockWrap - 1);
}

void Player::shiftTimeBase(int64_t ticks) {
    // The shift is kept in 0..2^33-1, so a jump of -90000 is stored as 2^33 - 90000, which is the
    // same modulo 2^33.
    timeShift = (timeShift + ticks) & (clockWrap - 1);
    eventLog.event("time base moved by %lld ticks", static_cast<long long>(ticks));
}

int64_t Player::shiftToReach(uint64_t value, TimePoint now) const {
    // This is the offset that, passed to shiftTimeBase, makes stc(now) read value. For example,
    // stc 100 and value 50 give 2^33 - 50.
    return (static_cast<int64_t>(value) - static_cast<int64_t>(stc(now))) & (clockWrap - 1);
}

} // namespace emulator
