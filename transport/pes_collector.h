#pragma once
// Gathers the PES packets of one PID from its transport packets into a fixed buffer, as a
// demultiplexer's PES filter hands them on: a packet begins at a payload unit start and is whole
// once its announced length has arrived (an unbounded one, at the next start).
//
// A lost, damaged or scrambled transport packet ends the PES packet at the gap: the bytes before
// it are handed on, so that the whole data units among them still count, and the rest is skipped
// up to the next start. A packet repeated with the same continuity counter is taken once. A PES
// packet longer than the buffer keeps its first bytes.

#include "transport/transport_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ts {

class PesCollector {
  public:
    PesCollector(uint8_t* buffer, size_t capacity) : bytes(buffer), room(capacity) {}

    // Takes one transport packet of the PID (188 bytes, sync byte checked by the caller). Calls
    // deliver(size) for each PES packet this completes, while it stands in the buffer.
    template <typename Deliver> void take(const uint8_t* packet, Deliver deliver);
    // The end of the stream: hands on a packet still open.
    template <typename Deliver> void finish(Deliver deliver);

    // Transport packets lost or unusable, and PES packets handed on cut short.
    size_t gaps() const { return gapCount; }

  private:
    template <typename Deliver> void close(Deliver deliver);
    void append(const uint8_t* payload, size_t size);

    uint8_t* bytes;
    size_t room;
    bool open = false;
    size_t stored = 0;   // bytes in the buffer
    size_t received = 0; // bytes of the packet so far, stored or not
    size_t expected = 0; // whole size from PES_packet_length; 0 while unknown or unbounded
    int lastContinuity = -1;
    size_t gapCount = 0;
};

inline void PesCollector::append(const uint8_t* payload, size_t size) {
    size_t keep = stored + size <= room ? size : room - stored;
    std::memcpy(bytes + stored, payload, keep);
    stored += keep;
    received += size;
    if (expected == 0 && stored >= 6) {
        size_t length = static_cast<size_t>(bytes[4]) << 8 | bytes[5];
        expected = length == 0 ? 0 : length + 6;
    }
}

template <typename Deliver> void PesCollector::close(Deliver deliver) {
    open = false;
    size_t size = stored;
    if (expected != 0 && size > expected)
        size = expected; // what follows the announced length is stuffing
    if (size > 0)
        deliver(size);
}

template <typename Deliver> void PesCollector::take(const uint8_t* packet, Deliver deliver) {
    uint8_t control = packet[3];
    bool damaged = (packet[1] & 0x80) || (control & 0xC0); // transport error, or scrambled
    if (!(control & 0x10) && !damaged)
        return; // no payload: the continuity counter stays
    size_t offset = 4;
    bool discontinuity = false;
    if (control & 0x20) {
        offset = 5 + packet[4];
        discontinuity = packet[4] > 0 && (packet[5] & 0x80);
        damaged |= offset > packetSize;
    }
    int continuity = control & 0x0F;
    if (!damaged && continuity == lastContinuity && !discontinuity)
        return; // the same packet again
    bool lost =
        lastContinuity >= 0 && continuity != ((lastContinuity + 1) & 0x0F) && !discontinuity;
    lastContinuity = damaged ? -1 : continuity;
    if (damaged || lost) {
        ++gapCount;
        if (open)
            close(deliver);
        if (damaged)
            return;
    }
    const uint8_t* payload = packet + offset;
    size_t size = packetSize - offset;
    if (packet[1] & 0x40) {
        if (open)
            close(deliver); // unbounded, or cut short by a lost packet
        if (size < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || payload[3] != 0xBD)
            return; // not a private_stream_1 packet start: nothing to gather
        open = true;
        stored = received = expected = 0;
    } else if (!open) {
        return; // the middle of a packet whose start was missed
    }
    append(payload, size);
    if (expected != 0 && received >= expected)
        close(deliver);
}

template <typename Deliver> void PesCollector::finish(Deliver deliver) {
    if (open)
        close(deliver);
}

} // namespace ts
