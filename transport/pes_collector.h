#pragma once
// Gathers the PES packets of one PID from its transport packets, as a demultiplexer's PES filter
// hands them on: a packet begins at a payload unit start that opens a PES packet and is whole
// once its announced length has arrived (an unbounded one, at the next start).
//
// A lost, damaged or scrambled transport packet ends the PES packet at the gap: the bytes before
// it are handed on, marked cut short, and the rest is skipped up to the next start. Whole data
// units before a gap are real subtitle rows, so a reader that can use a part is given it; one
// that must have whole packets drops what is marked. A packet repeated with the same continuity
// counter is taken once. The bytes are kept in a buffer of the caller's choice: a fixed one keeps
// the first bytes of a longer packet (and marks it cut short), a growing one keeps them all.

#include "transport/continuity.h"
#include "transport/transport_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ts {

// Storage in memory the caller owns, for a reader that must not allocate.
class FixedPesBuffer {
  public:
    FixedPesBuffer(uint8_t* buffer, size_t capacity) : bytes(buffer), room(capacity) {}
    void clear() { stored = 0; }
    // Keeps what fits; false when some of it did not.
    bool append(const uint8_t* data, size_t size) {
        size_t keep = stored + size <= room ? size : room - stored;
        std::memcpy(bytes + stored, data, keep);
        stored += keep;
        return keep == size;
    }
    const uint8_t* data() const { return bytes; }
    size_t size() const { return stored; }

  private:
    uint8_t* bytes;
    size_t room;
    size_t stored = 0;
};

// Storage that grows with the packet.
class GrowingPesBuffer {
  public:
    void clear() { bytes.clear(); }
    bool append(const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
    std::vector<uint8_t>& vector() { return bytes; }

  private:
    std::vector<uint8_t> bytes;
};

template <typename Buffer> class BasicPesCollector {
  public:
    template <typename... BufferArguments>
    explicit BasicPesCollector(BufferArguments... arguments) : buffer(arguments...) {}

    // Takes one transport packet of the PID (packetSize bytes, sync byte checked by the caller).
    // Calls deliver(size, whole) for each PES packet this ends, while its first size bytes stand
    // in buffer(); whole is false for a packet cut short.
    template <typename Deliver> void take(const uint8_t* packet, Deliver deliver);
    // The end of the stream: hands on a packet still open.
    template <typename Deliver> void finish(Deliver deliver);
    // Forgets the packet being gathered and the continuity counter, as after a change of channel.
    void discard() {
        open = false;
        continuity.reset();
    }

    Buffer& bytes() { return buffer; }

  private:
    template <typename Deliver> void close(Deliver deliver, bool whole);
    void append(const uint8_t* payload, size_t size);

    Buffer buffer;
    ContinuityCheck continuity;
    bool open = false;
    bool kept = true;    // every byte received so far is in the buffer
    size_t received = 0; // bytes of the packet so far, stored or not
    size_t expected = 0; // whole size from PES_packet_length; 0 while unknown or unbounded
};

// A PES filter's collector that does not allocate: the bytes stand in the caller's buffer.
using PesCollector = BasicPesCollector<FixedPesBuffer>;

template <typename Buffer>
void BasicPesCollector<Buffer>::append(const uint8_t* payload, size_t size) {
    kept = buffer.append(payload, size) && kept;
    received += size;
    if (expected == 0 && buffer.size() >= 6) {
        const uint8_t* b = buffer.data();
        size_t length = static_cast<size_t>(b[4]) << 8 | b[5];
        expected = length == 0 ? 0 : length + 6;
    }
}

template <typename Buffer>
template <typename Deliver>
void BasicPesCollector<Buffer>::close(Deliver deliver, bool whole) {
    open = false;
    size_t size = buffer.size();
    if (expected != 0 && size > expected)
        size = expected; // what follows the announced length is stuffing
    bool complete = expected != 0 ? received >= expected : whole;
    if (size > 0)
        deliver(size, whole && complete && (kept || size == expected));
}

template <typename Buffer>
template <typename Deliver>
void BasicPesCollector<Buffer>::take(const uint8_t* packet, Deliver deliver) {
    ContinuityCheck::Step step = continuity.take(packet);
    if (step == ContinuityCheck::NoPayload || step == ContinuityCheck::Repeated)
        return;
    bool scrambled = packet[3] & 0xC0;
    if (step == ContinuityCheck::Unusable || step == ContinuityCheck::Lost || scrambled) {
        if (open)
            close(deliver, false);
        if (step == ContinuityCheck::Unusable || scrambled)
            return;
    }
    size_t offset = (packet[3] & 0x20) ? 5u + packet[4] : 4u;
    const uint8_t* payload = packet + offset;
    size_t size = packetSize - offset;
    if (packet[1] & 0x40) {
        if (open)
            close(deliver, true); // unbounded, or cut short by a lost packet
        if (size < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
            return; // not a PES packet start: nothing to gather
        open = true;
        kept = true;
        received = expected = 0;
        buffer.clear();
    } else if (!open) {
        return; // the middle of a packet whose start was missed
    }
    append(payload, size);
    if (expected != 0 && received >= expected)
        close(deliver, true);
}

template <typename Buffer>
template <typename Deliver>
void BasicPesCollector<Buffer>::finish(Deliver deliver) {
    if (open)
        close(deliver, true);
}

} // namespace ts
