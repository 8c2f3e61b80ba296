/*
 * Encodes a NUL-terminated string three bytes at a time into four alphabet characters, padding a
 * last group of one or two bytes with '='.
 */
#include "service/base64.h"

#include <cstdint>

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void encodeBase64(const char* in, char* out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    for (;;) {
        // Stops at the NUL, which is never encoded. The later bytes of a group are read only while
        // the earlier ones are non-zero, so no byte past the NUL is read.
        if (bytes[0] == 0)
            break;
        uint32_t group = uint32_t{bytes[0]} << 16;
        int count = 1;
        if (bytes[1] != 0) {
            group |= uint32_t{bytes[1]} << 8;
            count = 2;
            if (bytes[2] != 0) {
                group |= bytes[2];
                count = 3;
            }
        }
        out[0] = alphabet[group >> 18 & 63];
        out[1] = alphabet[group >> 12 & 63];
        // E.g. with two bytes left, count is 2: three characters and one '=' are written, and the
        // loop ends since count < 3.
        out[2] = count > 1 ? alphabet[group >> 6 & 63] : '=';
        out[3] = count > 2 ? alphabet[group & 63] : '=';
        out += 4;
        bytes += count;
        if (count < 3)
            break;
    }
    *out = '\0';
}
