#pragma once
// The GUI host's palette as it stands while the daemon runs. The daemon never sets it; it only
// uses the indices 0 (transparent), 1 black, 3 red, 4 green, 5 blue, 6 yellow, 8 white and 0x50
// grey, and 2 and 14 for its banner and its initial cell background. The rest is the host's own
// skin: window colours, the ramps that smooth the edges of its letters, a shading ramp and a
// grey ramp.

#include <cstdint>

namespace host {

struct Colour {
    uint8_t red, green, blue, alpha;
};

const Colour* hostPalette(); // 256 entries

// Colours of the host's skin.
constexpr uint8_t transparent = 0;
constexpr uint8_t black = 1;
constexpr uint8_t red = 3;
constexpr uint8_t green = 4;
constexpr uint8_t blue = 5;
constexpr uint8_t yellow = 6;
constexpr uint8_t white = 8;
constexpr uint8_t fieldGrey = 10;  // controls' faces
constexpr uint8_t frameGrey = 11;  // frames
constexpr uint8_t windowBody = 12; // client areas, slightly see-through
constexpr uint8_t titleBlue = 13;  // title and status bars
constexpr uint8_t highlight = 15;  // the focused control, the marked list entry

// Letters are smoothed with eight steps from a background to a foreground colour. textRamp
// gives the index of the first (faintest) step for a pair the skin uses, -1 for any other pair;
// the eighth step is the foreground itself.
constexpr int rampSteps = 8;
int textRamp(uint8_t background, uint8_t foreground);

} // namespace host
