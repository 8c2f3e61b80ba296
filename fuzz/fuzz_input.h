#pragma once
// The bytes of one fuzzing input, taken from the front as the harness needs them. Reading past
// the end yields zeros, so a harness never has to test the length before every field.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzing {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : at(data), left(size) {}

    bool empty() const { return left == 0; }
    size_t remaining() const { return left; }

    uint8_t byte() {
        if (left == 0)
            return 0;
        --left;
        return *at++;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
    uint32_t longWord() { return static_cast<uint32_t>(word()) << 16 | word(); }
    // One of n choices (n > 0).
    size_t pick(size_t n) { return byte() % n; }

    // Up to n bytes; fewer at the end of the input.
    std::vector<uint8_t> take(size_t n) {
        size_t count = std::min(n, left);
        std::vector<uint8_t> bytes(at, at + count);
        at += count;
        left -= count;
        return bytes;
    }
    // Exactly n bytes, zero-padded at the end of the input.
    std::vector<uint8_t> takePadded(size_t n) {
        std::vector<uint8_t> bytes = take(n);
        bytes.resize(n, 0);
        return bytes;
    }
    std::vector<uint8_t> rest() { return take(left); }

  private:
    const uint8_t* at;
    size_t left;
};

} // namespace fuzzing
