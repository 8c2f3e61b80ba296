#pragma once
// Finding the 188-byte packets of a transport stream in bytes that may hold garbage: a packet is
// taken where a sync byte stands and the next packet's sync byte confirms it (or the stream ends
// there). Once locked on, each following packet that starts with a sync byte is taken without
// waiting for the next one, so a stream read in pieces is scanned packet by packet.

#include "transport/transport_stream.h"

#include <cstddef>
#include <cstdint>

namespace ts {

class PacketSync {
  public:
    // Packets in a row that show the bytes to be a transport stream: random data meets two sync
    // bytes a packet apart now and then, but not five.
    static constexpr int convincingRun = 5;

    // Hands every whole packet in data[0..size) to take(const uint8_t* packet) and returns how
    // many bytes it used. The rest (less than two packets: a packet cut short, or one that the
    // next packet must confirm) belongs in front of the bytes that follow. With atEnd the stream
    // ends here: every byte is used, and those outside a packet are counted as skipped.
    template <typename Take> size_t scan(const uint8_t* data, size_t size, bool atEnd, Take take);

    size_t skippedBytes() const { return skipped; }
    size_t packetCount() const { return packets; }
    bool convinced() const { return sawRun; }

  private:
    bool locked = false;
    bool sawRun = false;
    int run = 0;
    size_t skipped = 0;
    size_t packets = 0;
};

template <typename Take>
size_t PacketSync::scan(const uint8_t* data, size_t size, bool atEnd, Take take) {
    size_t at = 0;
    while (at + packetSize <= size) {
        if (data[at] != syncByte) {
            locked = false;
            run = 0;
            ++at;
            ++skipped;
            continue;
        }
        if (!locked) {
            size_t next = at + packetSize;
            if (next == size && !atEnd)
                return at; // the next packet decides
            if (next < size && data[next] != syncByte) {
                ++at;
                ++skipped;
                continue;
            }
            locked = true;
        }
        take(data + at);
        at += packetSize;
        ++packets;
        if (!sawRun && ++run >= convincingRun)
            sawRun = true;
    }
    if (!atEnd)
        return at;
    skipped += size - at;
    return size;
}

} // namespace ts
