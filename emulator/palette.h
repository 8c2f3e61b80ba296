#pragma once
// The GUI host's palette as it stands while the daemon runs. The daemon never sets it; it only
// uses the indices 0 (transparent), 1 black, 3 red, 4 green, 5 blue, 6 yellow, 8 white and 0x50
// grey, and 2 and 14 for its banner and its initial cell background. The rest is what the host's
// own skin uses: window colours, a shading ramp and a grey ramp.

#include <cstdint>

namespace emulator {

struct Colour {
    uint8_t red, green, blue, alpha;
};

const Colour* hostPalette(); // 256 entries

// Palette indices of the host's windows.
constexpr uint8_t menuBorder = 11;
constexpr uint8_t menuBody = 12;
constexpr uint8_t menuTitle = 13;
constexpr uint8_t menuSelection = 15;
constexpr uint8_t menuText = 8;

} // namespace emulator
