#pragma once
// Finding the 188-byte packets of a transport stream in bytes that may hold garbage: a packet is
// taken where a sync byte stands and the next packet's sync byte confirms it (or the stream ends
// there). Once locked on, a packet that the next one does not confirm is still taken, unless a
// confirmed packet begins inside it: then its bytes were garbage in front of that packet. A
// packet whose own sync byte is damaged, where the next two packets stand on the grid, is taken
// with its sync byte mended: the rest of it is as likely whole as any other packet's.

#include "transport/transport_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ts {

class PacketSync {
  public:
    // Packets in a row that show the bytes to be a transport stream: random data meets two sync
    // bytes a packet apart now and then, but not five.
    static constexpr int convincingRun = 5;

    // Hands every whole packet in data[0..size) to take(const uint8_t* packet) and returns how
    // many bytes it used. The rest (less than three packets: a packet cut short, or one that the
    // next packets must confirm) belongs in front of the bytes that follow. With atEnd the stream
    // ends here: every byte is used, and those outside a packet are counted as skipped.
    template <typename Take> size_t scan(const uint8_t* data, size_t size, bool atEnd, Take take);

    size_t skippedBytes() const { return skipped; }
    size_t packetCount() const { return packets; }
    size_t mendedCount() const { return mended; }
    bool convinced() const { return sawRun; }

  private:
    // A sync byte in data[from..to) that another one a packet later confirms.
    static bool confirmedWithin(const uint8_t* data, size_t size, size_t from, size_t to);

    bool locked = false;
    bool sawRun = false;
    int run = 0;
    size_t skipped = 0;
    size_t packets = 0;
    size_t mended = 0;
};

template <typename Take>
size_t PacketSync::scan(const uint8_t* data, size_t size, bool atEnd, Take take) {
    size_t at = 0;
    while (at + packetSize <= size) {
        bool taken = data[at] == syncByte;
        size_t next = at + packetSize;
        if (!taken && locked) {
            if (!atEnd && next + packetSize >= size)
                return at; // the packets after it decide
            bool gridGoesOn = next < size && data[next] == syncByte &&
                              (next + packetSize >= size || data[next + packetSize] == syncByte);
            if (gridGoesOn) {
                uint8_t mendedPacket[packetSize];
                std::memcpy(mendedPacket, data + at, packetSize);
                mendedPacket[0] = syncByte;
                take(static_cast<const uint8_t*>(mendedPacket));
                at = next;
                ++packets;
                ++mended;
                if (!sawRun && ++run >= convincingRun)
                    sawRun = true;
                continue;
            }
        }
        if (taken && next == size && !atEnd)
            return at; // the next packet decides
        if (taken && next < size && data[next] != syncByte) {
            // Not confirmed by the next packet: garbage follows this packet, or these bytes are
            // garbage themselves. A packet confirmed by its successor that begins inside them
            // settles it; without one, a locked stream keeps the packet.
            if (!atEnd && next + packetSize >= size)
                return at;
            taken = locked && !confirmedWithin(data, size, at + 1, next);
        }
        if (!taken) {
            locked = false;
            run = 0;
            ++at;
            ++skipped;
            continue;
        }
        locked = true;
        take(data + at);
        at = next;
        ++packets;
        if (!sawRun && ++run >= convincingRun)
            sawRun = true;
    }
    if (!atEnd)
        return at;
    skipped += size - at;
    return size;
}

inline bool PacketSync::confirmedWithin(const uint8_t* data, size_t size, size_t from, size_t to) {
    for (size_t at = from; at < to && at + packetSize < size; ++at)
        if (data[at] == syncByte && data[at + packetSize] == syncByte)
            return true;
    return false;
}

} // namespace ts
