#include "display/presentation_queue.h"

#include "config/settings.h"
#include "platform/demux.h"
#include "platform/descriptors.h"
#include "platform/dvb_api.h"
#include "trace/tracer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr uint64_t clockCycle = uint64_t{1} << 33;
// Stamps and clock count at 90 kHz (ISO/IEC 13818-1, 2.4.3.7).
constexpr uint64_t ticksPerSecond = 90'000;
// A row due less than 0.15 s from now is drawn at once rather than waited for.
constexpr auto showAtOnceTicks = static_cast<int32_t>(ticksPerSecond * 15 / 100 - 1);
// A stamp more than ten seconds ahead is taken for a damaged one or another clock's: the row is
// drawn at once rather than held back for good.
constexpr uint64_t longestDelayTicks = 10 * ticksPerSecond;
} // namespace

uint64_t readStc(int handle, int dvbApi) {
    dvb::Stc record{};
    unsigned long request;
    if (dvbApi == 3) {
        record.num = 0;
        request = dvb::v3::getStc;
    } else {
        record.num = 1;
        request = dvb::v2::getStc;
    }
    if (platform::demuxIoctl(handle, request, &record) != 0)
        return 0;
    return record.stc;
}

PresentationQueue::PresentationQueue(const Settings& queueOptions, StcClock stcClock)
    : options(queueOptions), clock(stcClock) {
    for (RenderMessage*& slot : pool)
        slot = new RenderMessage();
    int ends[2];
    if (platform::openPipe(ends, 0) == 0) {
        pipeRead = ends[0];
        pipeWrite = ends[1];
    } else {
        tracer.log(0, "Error pipe [DELAY] %s", std::strerror(errno));
    }
}

PresentationQueue::~PresentationQueue() {
    close();
    if (pipeRead >= 0) {
        // Records still in the pipe were never seen by the delay thread: free them here.
        ::fcntl(pipeRead, F_SETFL, O_NONBLOCK);
        RenderMessage* left;
        while (::read(pipeRead, &left, sizeof left) == sizeof left)
            delete left;
        ::close(pipeRead);
    }
    dropPlacements();
    for (RenderMessage* slot : pool)
        delete slot;
}

RenderMessage* PresentationQueue::allocMessage() {
    {
        std::lock_guard<std::mutex> guard(poolLock);
        for (RenderMessage*& slot : pool) {
            if (slot) {
                RenderMessage* message = slot;
                slot = nullptr;
                return message;
            }
        }
    }
    return new RenderMessage();
}

void PresentationQueue::releaseMessage(RenderMessage* message) {
    if (!message)
        return;
    message->type = Release;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        for (RenderMessage*& slot : pool) {
            if (!slot) {
                slot = message;
                return;
            }
        }
    }
    delete message;
}

uint64_t PresentationQueue::demuxClock() const {
    int handle = currentClockSource();
    return handle < 0 ? 0 : readStc(handle, options.dvbApi);
}

uint64_t PresentationQueue::readClock() {
    std::lock_guard<std::mutex> guard(clockLock);
    uint64_t now = clock ? clock() : demuxClock();
    if (now == 0)
        return 0;
    // How far the clock has fallen since the last reading, on the circle of the 33-bit counter:
    // a reading just past the wrap is ahead of one just before it, not behind.
    uint64_t fallen = (lastReading - now) & (clockCycle - 1);
    if (lastReading != 0 && fallen > stepBackTicks && fallen < clockCycle / 2) {
        clockSteps.fetch_add(1, std::memory_order_relaxed);
        tracer.log(2, "Clock stepped back by %llu ms: what was queued before is shown now",
                   static_cast<unsigned long long>(fallen / 90));
    }
    lastReading = now;
    return now;
}

void PresentationQueue::stampTime(RenderMessage& message) {
    message.generation = generation.load(std::memory_order_acquire);
    uint64_t now = readClock();
    message.clockSteps = clockSteps.load(std::memory_order_relaxed);
    if (message.pts != 0) {
        if (options.syncText == 0)
            message.pts = 0;
    } else if (message.delay > 0) {
        if (now != 0)
            message.pts = now + static_cast<uint64_t>(message.delay) * 90;
    }
}

bool PresentationQueue::send(RenderMessage* message) {
    // Held across the write, so that close() never takes the descriptor from under it.
    std::lock_guard<std::mutex> guard(sendLock);
    if (closing.load(std::memory_order_relaxed) || pipeWrite < 0)
        return false;
    inFlight.fetch_add(1, std::memory_order_relaxed);
    // One write of a pointer's size: the pipe keeps it whole, so commands never interleave.
    ssize_t written;
    do
        written = ::write(pipeWrite, &message, sizeof message);
    while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof message)) {
        inFlight.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

RenderMessage* PresentationQueue::receive() {
    if (pipeRead < 0)
        return nullptr;
    for (;;) {
        unsigned char bytes[sizeof(RenderMessage*)];
        size_t have = 0;
        while (have < sizeof bytes) {
            ssize_t got = ::read(pipeRead, bytes + have, sizeof bytes - have);
            if (got > 0)
                have += static_cast<size_t>(got);
            else if (got < 0 && errno == EINTR)
                continue;
            else
                return nullptr; // closed or broken: a partial address is never acted on
        }
        RenderMessage* message;
        std::memcpy(&message, bytes, sizeof message);
        if (!closing.load(std::memory_order_relaxed))
            return message;
        // Once closing, commands are dropped, but the pipe is still emptied until its write end
        // goes: a sender blocked on a full pipe must get through for close() to go on.
        inFlight.fetch_sub(1, std::memory_order_release);
        releaseMessage(message);
    }
}

void PresentationQueue::waitForPts(const RenderMessage& message) {
    if (message.pts == 0)
        return;
    for (;;) {
        if (discarded(message))
            return;
        uint64_t now = readClock();
        if (now == 0 || message.clockSteps != clockSteps.load(std::memory_order_relaxed))
            return;
        // Stamp and clock are readings of a 33-bit counter that wraps every 26.5 hours: their
        // distance counts modulo 2^33, so that a stamp just past the wrap is still ahead of a
        // clock just before it, not long gone. More than half the circle ahead is the past.
        uint64_t ahead = (message.pts - now) & (clockCycle - 1);
        if (ahead == 0 || ahead >= clockCycle / 2)
            return;
        // The low word taken as signed, as the clock arithmetic of the stream does.
        if (static_cast<int32_t>(static_cast<uint32_t>(ahead)) <= showAtOnceTicks)
            return;
        if (ahead > longestDelayTicks) {
            tracer.log(3, "rediculous high delay! showing now [%llx] [%llx]",
                       static_cast<unsigned long long>(message.pts / ticksPerSecond),
                       static_cast<unsigned long long>(now / ticksPerSecond));
            return;
        }
        // Ten microseconds per 11.1 us tick: about nine tenths of the rest, then look again; at
        // least every fifth of a second, so that a step back of the clock is noticed in time.
        constexpr uint32_t longestSleep = 200'000;
        if (!sleepFor(std::min(static_cast<uint32_t>(ahead) * 10, longestSleep), message))
            return;
    }
}

void PresentationQueue::discardTimedCommands() {
    {
        // Under the lock, so that a sleeper between its test and its wait cannot miss it.
        std::lock_guard<std::mutex> guard(wakeLock);
        generation.fetch_add(1, std::memory_order_acq_rel);
    }
    wake.notify_all();
}

bool PresentationQueue::sleepFor(uint32_t microseconds, const RenderMessage& message) {
    std::unique_lock<std::mutex> guard(wakeLock);
    wake.wait_for(guard, std::chrono::microseconds(microseconds),
                  [&] { return closing.load(std::memory_order_relaxed) || discarded(message); });
    return !closing.load(std::memory_order_relaxed);
}

void PresentationQueue::close() {
    {
        // Set under the lock, so that a sleeper between its test and its wait cannot miss it.
        std::lock_guard<std::mutex> guard(wakeLock);
        if (closing.exchange(true))
            return;
    }
    wake.notify_all();
    // A send under way finishes first, the delay thread emptying the pipe meanwhile; later ones
    // see the queue closing and keep their record. The delay thread's read then meets the end of
    // the pipe.
    std::lock_guard<std::mutex> guard(sendLock);
    if (pipeWrite >= 0) {
        ::close(pipeWrite);
        pipeWrite = -1;
    }
}

void PresentationQueue::appendPlacement(RenderMessage* message) {
    message->next = nullptr;
    if (pendingTail)
        pendingTail->next = message;
    else
        pendingHead = message;
    pendingTail = message;
    if (++pendingCount > maxPendingPlacements) {
        RenderMessage* oldest = pendingHead;
        pendingHead = oldest->next;
        --pendingCount;
        releaseMessage(oldest);
    }
}

RenderMessage* PresentationQueue::takePlacement(int row, int column) {
    RenderMessage* before = nullptr;
    for (RenderMessage* m = pendingHead; m;) {
        // A placement of a decoding session that has ended goes with it: it would otherwise put
        // its mark on the next session's row at the same place.
        bool stale = discarded(*m);
        if (!stale && (m->row != row || m->column != column)) {
            before = m;
            m = m->next;
            continue;
        }
        RenderMessage* next = m->next;
        (before ? before->next : pendingHead) = next;
        if (pendingTail == m)
            pendingTail = before;
        --pendingCount;
        if (!stale)
            return m;
        releaseMessage(m);
        m = next;
    }
    return nullptr;
}

void PresentationQueue::dropPlacements() {
    while (pendingHead) {
        RenderMessage* m = pendingHead;
        pendingHead = m->next;
        releaseMessage(m);
    }
    pendingTail = nullptr;
    pendingCount = 0;
}
