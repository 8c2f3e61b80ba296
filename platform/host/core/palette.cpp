#include "platform/host/core/palette.h"

namespace host {

namespace {

struct RampPair {
    uint8_t background, foreground;
};
// The pairs the skin letters in: white on windows, title bars and controls, black on the
// highlight. Their ramps fill the palette from 0x10 on.
constexpr RampPair rampPairs[] = {
    {windowBody, white}, {titleBlue, white}, {fieldGrey, white}, {highlight, black}};
constexpr int firstRamp = 0x10;
constexpr int rampEnd =
    firstRamp + rampSteps * static_cast<int>(sizeof rampPairs / sizeof *rampPairs);

uint8_t mix(uint8_t from, uint8_t to, int step) {
    return static_cast<uint8_t>((from * (rampSteps - step) + to * step) / rampSteps);
}

struct Palette {
    Colour entries[256];
    Palette() {
        const Colour fixed[16] = {
            {0, 0, 0, 0},         {0, 0, 0, 255},      {0, 200, 255, 255},  {255, 32, 32, 255},
            {32, 224, 32, 255},   {48, 80, 255, 255},  {255, 240, 32, 255}, {240, 48, 240, 255},
            {255, 255, 255, 255}, {32, 240, 240, 255}, {64, 64, 64, 255},   {192, 192, 192, 255},
            {16, 32, 96, 230},    {32, 64, 160, 255},  {0, 0, 0, 128},      {255, 144, 32, 255},
        };
        for (int i = 0; i < 16; ++i)
            entries[i] = fixed[i];
        int index = firstRamp;
        for (const RampPair& pair : rampPairs) {
            const Colour& b = fixed[pair.background];
            const Colour& f = fixed[pair.foreground];
            for (int step = 1; step <= rampSteps; ++step)
                entries[index++] = {mix(b.red, f.red, step), mix(b.green, f.green, step),
                                    mix(b.blue, f.blue, step), mix(b.alpha, f.alpha, step)};
        }
        // Up to 0x4F: the host's window shading, dark blue to white.
        for (int i = rampEnd - 0x10; i < 64; ++i) {
            auto step = static_cast<uint8_t>(i * 4);
            entries[0x10 + i] = {step, static_cast<uint8_t>(32 + i * 3), 255, 255};
        }
        // 0x50 onwards: greys, 0x50 being the middle grey the daemon's "Gray" colours use.
        entries[0x50] = {128, 128, 128, 255};
        for (int i = 0x51; i < 256; ++i) {
            auto grey = static_cast<uint8_t>((i - 0x51) * 255 / (255 - 0x51));
            entries[i] = {grey, grey, grey, 255};
        }
    }
};

} // namespace

const Colour* hostPalette() {
    static const Palette palette;
    return palette.entries;
}

int textRamp(uint8_t background, uint8_t foreground) {
    int index = firstRamp;
    for (const RampPair& pair : rampPairs) {
        if (pair.background == background && pair.foreground == foreground)
            return index;
        index += rampSteps;
    }
    return -1;
}

} // namespace host
