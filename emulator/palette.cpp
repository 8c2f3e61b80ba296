#include "emulator/palette.h"

namespace emulator {

namespace {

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
        // 0x10..0x4F: the host's window shading, dark blue to white.
        for (int i = 0; i < 64; ++i) {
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

} // namespace emulator
