#pragma once
// The presentation queue: the pool of command records, the pipe that hands timed commands to the
// "[DELAY]" thread by address, the wait for a command's time stamp against the demultiplexer's
// system time clock, and the list of character placements waiting for their cell.

#include "display/render_message.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct Settings;

// The system time clock in 90 kHz units, read through a demultiplexer handle with the request of
// the given API generation (3, or the older 2); 0 when the request fails.
uint64_t readStc(int handle, int dvbApi);

// A clock in place of the demultiplexer's, for programs and tests that keep time themselves.
using StcClock = uint64_t (*)();

class PresentationQueue {
  public:
    static constexpr int poolSize = 32;
    // Placements that never meet a boxed cell would otherwise keep their records for good.
    static constexpr int maxPendingPlacements = 256;

    // options: the subtitle delay's switches and the demultiplexer API generation, read live.
    // Without a clock of its own, the queue reads the demultiplexer's through its clock source.
    explicit PresentationQueue(const Settings& options, StcClock clock = nullptr);
    ~PresentationQueue();
    PresentationQueue(const PresentationQueue&) = delete;
    PresentationQueue& operator=(const PresentationQueue&) = delete;

    // A record from the pool, or a new one when the pool is empty. Any thread.
    RenderMessage* allocMessage();
    // Back to the pool, or freed when the pool is full. Any thread.
    void releaseMessage(RenderMessage* message);

    // The demultiplexer handle whose system time clock paces the commands, -1 while there is
    // none. The decoding session sets it when its clock filter runs and sets it back before
    // closing it; the delay thread reads it meanwhile.
    void setClockSource(int handle) { clockSource.store(handle, std::memory_order_release); }
    int currentClockSource() const { return clockSource.load(std::memory_order_acquire); }

    // Decides the moment of a timed command: the packet's own time stamp unless time stamps are
    // switched off; for a packet without one, the subtitle delay counted from the clock now.
    void stampTime(RenderMessage& message);
    // Hands the record to the delay thread. False when the pipe cannot take it; the caller then
    // still owns the record.
    bool send(RenderMessage* message);
    // The delay thread's next command, blocking; null once the queue is closed.
    RenderMessage* receive();
    // The delay thread has finished with a command it received.
    void finished() { inFlight.fetch_sub(1, std::memory_order_release); }
    // Commands sent and not yet finished; 0 means everything posted so far is on the screen.
    int commandsInFlight() const { return inFlight.load(std::memory_order_acquire); }

    // Returns when the clock has reached the command's time stamp (150 ms early at most), at
    // once when there is no stamp, no clock, a stamp in the past or one more than 10 s ahead,
    // and as soon as the command is discarded. Ahead and past are counted across the wrap of
    // the 33-bit clock. A command posted before the clock stepped back (a discontinuity of the
    // broadcast) carries a stamp of the old time line, which the new clock would reach only
    // seconds late: it returns at once as well, while commands posted after the step wait for
    // their time.
    void waitForPts(const RenderMessage& message);

    // A fall of the clock by more than this, between two readings, is a step back.
    static constexpr uint64_t stepBackTicks = 45'000; // half a second

    // Marks every timed command posted so far as discarded: the delay thread drops them instead
    // of carrying them out, and a wait for one of their time stamps ends at once. A decoding
    // session that ends discards its rows still queued, which would otherwise be drawn at once
    // (without its clock) after the session cleared the screen, and stay there.
    void discardTimedCommands();
    bool discarded(const RenderMessage& message) const {
        return message.generation != generation.load(std::memory_order_acquire);
    }
    // Ends receive() and any wait in progress, so that the delay thread ends. Commands still in
    // the pipe are not carried out; sends from now on fail.
    void close();

    // The pending-placement list: delay thread only.
    void appendPlacement(RenderMessage* message);
    // Unlinks the first placement queued for this cell, or null. Placements posted before the
    // last discardTimedCommands are dropped on the way.
    RenderMessage* takePlacement(int row, int column);
    void dropPlacements();

  private:
    // Reads the clock and notices a step back against the reading before, whichever thread took
    // it: the decoder's as it posts, the delay thread's as it waits.
    uint64_t readClock();
    // The demultiplexer's clock through the clock source; 0 while there is none.
    uint64_t demuxClock() const;
    // Sleeps up to the given time, less when the message is discarded meanwhile; false when the
    // queue was closed.
    bool sleepFor(uint32_t microseconds, const RenderMessage& message);

    const Settings& options;
    StcClock clock;
    std::atomic<int> clockSource{-1};
    std::mutex clockLock; // guards the two below, and orders the readings they are made of
    uint64_t lastReading = 0;
    std::atomic<uint32_t> clockSteps{0};
    int pipeRead = -1;
    std::mutex sendLock; // guards pipeWrite: senders on any thread, close() at the end
    int pipeWrite = -1;
    std::atomic<int> inFlight{0};

    std::mutex poolLock;
    RenderMessage* pool[poolSize];

    RenderMessage* pendingHead = nullptr;
    RenderMessage* pendingTail = nullptr;
    int pendingCount = 0;

    std::mutex wakeLock;
    std::condition_variable wake;
    std::atomic<bool> closing{false};
    std::atomic<uint32_t> generation{0};
};
