/*
 * Turns every group of up to three input bytes into four characters of the alphabet, with '=' in
 * place of the characters a short last group lacks. The string form sizes its buffer with
 * base64Length plus one byte for the NUL, then drops that NUL.
 */
#include "common/base64.h"

#include <cstdint>

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void encodeBase64(const void* data, size_t length, char* out) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; i += 3, out += 4) {
        size_t left = length - i;
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (left > 1)
            group |= uint32_t{bytes[i + 1]} << 8;
        if (left > 2)
            group |= bytes[i + 2];
        out[0] = alphabet[group >> 18 & 63];
        out[1] = alphabet[group >> 12 & 63];
        // For a last group of one byte, 'M' (0x4D), group is 0x4D0000, which gives "TQ==".
        out[2] = left > 1 ? alphabet[group >> 6 & 63] : '=';
        out[3] = left > 2 ? alphabet[group & 63] : '=';
    }
    *out = '\0';
}

std::string encodeBase64(const std::string& bytes) {
    std::string encoded(base64Length(bytes.size()) + 1, '\0');
    encodeBase64(bytes.data(), bytes.size(), encoded.data());
    encoded.pop_back();
    return encoded;
}
