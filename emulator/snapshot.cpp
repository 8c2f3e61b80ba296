#include "emulator/snapshot.h"

#include "emulator/palette.h"
#include "emulator/screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace emulator {

namespace {

// Colour bars over the upper two thirds, dimmed reverse bars, then a grey ramp.
void testCard(int x, int y, uint8_t rgb[3]) {
    static const uint8_t bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
    int bar = x * 8 / Screen::width;
    if (y < Screen::height * 2 / 3) {
        std::memcpy(rgb, bars[bar], 3);
    } else if (y < Screen::height * 5 / 6) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(bars[7 - bar][c] / 2);
    } else {
        uint8_t grey = static_cast<uint8_t>(x * 255 / (Screen::width - 1));
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
}

} // namespace

bool writeSnapshot(const std::string& path, const uint8_t* screen, std::string& error,
                   Backdrop backdrop) {
    const Colour* palette = hostPalette();
    std::vector<uint8_t> rgb(Screen::bytes * 3);
    for (int y = 0; y < Screen::height; ++y) {
        for (int x = 0; x < Screen::width; ++x) {
            uint8_t* out = &rgb[(static_cast<size_t>(y) * Screen::width + x) * 3];
            if (backdrop == Backdrop::TestCard)
                testCard(x, y, out);
            else
                std::memset(out, 0x70, 3); // plain grey: nothing of the picture distracts
            const Colour& c = palette[screen[y * Screen::width + x]];
            const uint8_t over[3] = {c.red, c.green, c.blue};
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>((over[k] * c.alpha + out[k] * (255 - c.alpha)) / 255);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Screen::width;
    image.height = Screen::height;
    image.format = PNG_FORMAT_RGB;
    // Written aside and renamed, so a reader never meets half a picture.
    std::string partial = path + ".part";
    if (!png_image_write_to_file(&image, partial.c_str(), 0, rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace emulator
