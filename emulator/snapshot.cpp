/*
 * Makes what a viewer sees: each screen byte's palette colour is blended by its alpha over a test
 * card or a plain grey, and the RGB result is encoded as PNG with libpng's simplified API.
 * writeSnapshot composes the whole screen and writes the PNG beside the target, then renames it
 * into place.
 */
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
    // Eight equal vertical bars: x = 0 gives bar 0, and x = 719 gives 719 * 8 / 720 = 7.
    int bar = x * 8 / Screen::width;
    if (y < Screen::height * 2 / 3) {
        std::memcpy(rgb, bars[bar], 3);
    } else if (y < Screen::height * 5 / 6) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(bars[7 - bar][c] / 2);
    } else {
        // A horizontal ramp from 0 at the left edge to 255 at the right edge.
        uint8_t grey = static_cast<uint8_t>(x * 255 / (Screen::width - 1));
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
}

} // namespace

// There is no clipping, so the area must lie within the screen.
std::vector<uint8_t> composeScreen(const uint8_t* screen, int x, int y, int w, int h,
                                   Backdrop backdrop) {
    const Colour* palette = hostPalette();
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint8_t* out = rgb.data();
    for (int line = y; line < y + h; ++line) {
        for (int column = x; column < x + w; ++column, out += 3) {
            if (backdrop == Backdrop::TestCard)
                testCard(column, line, out);
            else
                std::memset(out, 0x70, 3); // plain grey: nothing of the picture distracts
            const Colour& c = palette[screen[line * Screen::width + column]];
            const uint8_t over[3] = {c.red, c.green, c.blue};
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>((over[k] * c.alpha + out[k] * (255 - c.alpha)) / 255);
        }
    }
    return rgb;
}

bool encodePng(const std::vector<uint8_t>& rgb, int w, int h, bool fast, std::string& png,
               std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
    png_alloc_size_t size = 0;
    // The first call only computes the size needed. Row stride 0 means rows are packed at width *
    // 3 bytes.
    if (png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr)) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
            // The written size can be below the estimate, so the string is trimmed to it.
            png.resize(size);
            return true;
        }
    }
    // libpng fills image.message when either step fails.
    error = std::string("PNG: ") + image.message;
    return false;
}

bool writeSnapshot(const std::string& path, const uint8_t* screen, std::string& error,
                   Backdrop backdrop) {
    std::string png;
    if (!encodePng(composeScreen(screen, 0, 0, Screen::width, Screen::height, backdrop),
                   Screen::width, Screen::height, false, png, error))
        return false;
    // Written aside and renamed, so a reader never meets half a picture.
    std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    bool written = file && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        // On any failure, including a failed close, the partial file is removed.
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace emulator
