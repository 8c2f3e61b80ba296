#pragma once
// Big-endian bit fields as MPEG tables and PES headers lay them out: bit 0 is the most
// significant bit of byte 0. Shared by the PMT parse and the PES reader.

#include <cstdint>

// The field of `width` bits (1..32) that starts `bitOffset` bits into buffer. Reads exactly the
// bytes the field touches, so the caller only has to know that the field lies inside its buffer.
inline unsigned readBits(const uint8_t* buffer, unsigned bitOffset, unsigned width) {
    const uint8_t* byte = buffer + bitOffset / 8;
    unsigned skip = bitOffset % 8;
    unsigned bytes = (skip + width + 7) / 8;
    uint64_t window = 0;
    for (unsigned i = 0; i < bytes; ++i)
        window = window << 8 | byte[i];
    window >>= bytes * 8 - skip - width;
    return static_cast<unsigned>(window & ((uint64_t{1} << width) - 1));
}
