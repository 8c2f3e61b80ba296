#pragma once
// Hamming 24/18 triplets decoded with their reception errors traced at level 3, so that a
// verbose daemon shows how damaged the enhancement packets of a channel arrive.

#include <cstdint>

// As hamming2418: the triplet's 18-bit value, a single error corrected, or
// hamming2418Uncorrectable.
uint32_t decodeTracedTriplet(const uint8_t* triplet);
