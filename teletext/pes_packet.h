#pragma once
// A teletext PES packet as a PES filter hands it on: the time stamp of its header and the
// teletext data units behind its data identifier. Both checks read only bytes the packet holds,
// whatever its length fields claim, as the packets come from the air.

#include <cstddef>
#include <cstdint>

namespace teletext {

constexpr int ordinaryUnit = 0x02; // teletext that is not marked as subtitles
constexpr int subtitleUnit = 0x03;

// Bytes before PES_header_data_length: start code, stream_id, PES_packet_length, two flag bytes.
constexpr size_t pesHeaderFixed = 9;
constexpr size_t timeStampBytes = 5;

// The 33-bit time stamp in the five bytes of a PTS or DTS field, marker bits skipped.
inline uint64_t timeStampAt(const uint8_t* b) {
    return static_cast<uint64_t>((b[0] >> 1) & 7) << 30 | static_cast<uint64_t>(b[1]) << 22 |
           static_cast<uint64_t>(b[2] >> 1) << 15 | static_cast<uint64_t>(b[3]) << 7 | b[4] >> 1;
}

// Whether a PES header announces a PTS and has room for it (ISO/IEC 13818-1 2.4.3.7). A header
// whose PES_header_data_length is too short for the stamp its flags announce is damaged: the five
// bytes after it belong to the payload, so it counts as a packet without one.
inline bool hasPresentationTime(const uint8_t* pes, size_t size) {
    return size >= pesHeaderFixed + timeStampBytes && pes[0] == 0 && pes[1] == 0 && pes[2] == 1 &&
           (pes[7] & 0x80) && pes[8] >= timeStampBytes;
}

// The PTS of a PES packet; false when it carries none.
inline bool readPresentationTime(const uint8_t* pes, size_t size, uint64_t& pts) {
    if (!hasPresentationTime(pes, size))
        return false;
    pts = timeStampAt(pes + pesHeaderFixed);
    return true;
}

// A private_stream_1 packet whose data identifier (0x10..0x1F) marks EBU teletext data.
inline bool isTeletextPes(const uint8_t* pes, size_t size) {
    return size > pesHeaderFixed && size > pesHeaderFixed + pes[8] && pes[0] == 0 && pes[1] == 0 &&
           pes[2] == 1 && pes[3] == 0xBD && (pes[pesHeaderFixed + pes[8]] >> 4) == 0x1;
}

// Calls unit(id, bytes, length) for every teletext data unit (ordinary or subtitle) that lies
// wholly inside a teletext PES packet of size bytes, in order; units of other kinds (stuffing,
// inverted teletext, ...) are stepped over, and a unit that runs past the end ends the walk.
template <typename Unit> void forEachDataUnit(const uint8_t* pes, size_t size, Unit unit) {
    if (!isTeletextPes(pes, size))
        return;
    for (size_t at = pesHeaderFixed + 1 + pes[8]; at + 2 <= size;) {
        size_t length = pes[at + 1];
        if (at + 2 + length > size)
            break;
        int id = pes[at];
        if (id == ordinaryUnit || id == subtitleUnit)
            unit(id, pes + at + 2, static_cast<int>(length));
        at += 2 + length;
    }
}

} // namespace teletext
