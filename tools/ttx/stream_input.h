#pragma once
// Reads a transport stream from a file descriptor (a file, a pipe, standard input) in large pieces
// and hands on its packets as they come, so that memory stays the same whatever the length of
// the stream.

#include "transport/packet_sync.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

enum class StreamEnd { Whole, ReadError, NotTransportStream };

class StreamInput {
  public:
    static constexpr size_t pieceSize = size_t{1} << 20;
    // Bytes after which a stream without a convincing run of packets is given up on.
    static constexpr size_t convincingLimit = size_t{4} << 20;

    StreamInput() : buffer(pieceSize + 3 * ts::packetSize) {}

    // Until the end of the stream; after a read error errno tells why.
    template <typename Take> StreamEnd read(int fd, Take take);
    size_t bytesRead() const { return total; }
    const ts::PacketSync& sync() const { return packets; }

  private:
    std::vector<uint8_t> buffer;
    ts::PacketSync packets;
    size_t total = 0;
};

template <typename Take> StreamEnd StreamInput::read(int fd, Take take) {
    size_t kept = 0; // the bytes the last scan left, at the front of the buffer
    for (;;) {
        ssize_t got = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return StreamEnd::ReadError;
        total += static_cast<size_t>(got);
        size_t size = kept + static_cast<size_t>(got);
        bool atEnd = got == 0;
        size_t used = packets.scan(buffer.data(), size, atEnd, take);
        // A short stream convinces by being packets and nothing else.
        bool allPackets = packets.packetCount() > 0 && packets.skippedBytes() == 0;
        if (!packets.convinced() && (atEnd ? !allPackets : total >= convincingLimit))
            return StreamEnd::NotTransportStream;
        if (atEnd)
            return StreamEnd::Whole;
        kept = size - used;
        std::memmove(buffer.data(), buffer.data() + used, kept);
    }
}
