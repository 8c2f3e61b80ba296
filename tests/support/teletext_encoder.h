#pragma once
// Builds teletext data units as a DVB stream carries them (bit order reversed, Hamming and
// parity protected), for feeding the page decoder.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

uint8_t hamming84Byte(int nibble);
uint8_t parityByte(int code);
// Three bytes of the 18-bit value, with its six protection bits.
void hamming2418Bytes(uint32_t value, uint8_t* out);

// A triplet of packet 26.
uint32_t triplet(int address, int mode, int data);

struct HeaderControl {
    bool erase = false;     // C4
    bool subtitle = true;   // C6
    int nationalOption = 0; // C12..C14
};

// A 44-byte data unit: page header, display row (40 codes) or packet 26 (up to 13 triplets).
std::vector<uint8_t> headerUnit(int page, HeaderControl control = {});
std::vector<uint8_t> rowUnit(int magazine, int packet, const std::string& codes);
std::vector<uint8_t> enhancementUnit(int magazine, const std::vector<uint32_t>& triplets);

} // namespace testing_support
