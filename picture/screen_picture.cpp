/*
 * Builds RGB pictures of the on-screen display as a viewer would see it. For each pixel,
 * composeScreen lays down a backdrop (the test card or a flat grey), looks up the screen's index
 * byte in the host palette, and alpha-blends that colour over the backdrop. writeScreenPicture
 * composes the whole 720 x 576 screen and hands it to writePngFile.
 */
#include "picture/screen_picture.h"

#include "picture/png_file.h"
#include "platform/host/core/palette.h"

#include <cstring>

namespace picture {

namespace {

// Colour bars over the upper two thirds, dimmed reverse bars, then a grey ramp.
void testCard(int x, int y, uint8_t rgb[3]) {
    static const uint8_t bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
    // The bar index runs from 0 to 7. For example, x = 719 gives 5752 / 720 = 7.
    int bar = x * 8 / screenWidth;
    if (y < screenHeight * 2 / 3) {
        std::memcpy(rgb, bars[bar], 3);
    } else if (y < screenHeight * 5 / 6) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(bars[7 - bar][c] / 2);
    } else {
        // Runs from 0 at x = 0 up to 255 at x = 719.
        uint8_t grey = static_cast<uint8_t>(x * 255 / (screenWidth - 1));
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
}

} // namespace

std::vector<uint8_t> composeScreen(const uint8_t* screen, int x, int y, int w, int h,
                                   Backdrop backdrop) {
    const host::Colour* palette = host::hostPalette();
    // Rows are packed with w pixels each, which is the layout encodePng expects.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint8_t* out = rgb.data();
    for (int line = y; line < y + h; ++line) {
        for (int column = x; column < x + w; ++column, out += 3) {
            if (backdrop == Backdrop::TestCard)
                testCard(column, line, out);
            else
                std::memset(out, 0x70, 3); // plain grey: nothing of the picture distracts
            // The screen is indexed with the full screen width, so x + w and y + h must stay
            // within 720 x 576.
            const host::Colour& c = palette[screen[line * screenWidth + column]];
            const uint8_t over[3] = {c.red, c.green, c.blue};
            // Alpha 255 gives the palette colour and 0 leaves the backdrop. For example, colour
            // 200 at alpha 128 over backdrop 112 gives (25600 + 14224) / 255 = 156.
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>((over[k] * c.alpha + out[k] * (255 - c.alpha)) / 255);
        }
    }
    return rgb;
}

bool writeScreenPicture(const std::string& path, const uint8_t* screen, std::string& error,
                        Backdrop backdrop) {
    return writePngFile(path, composeScreen(screen, 0, 0, screenWidth, screenHeight, backdrop),
                        screenWidth, screenHeight, error);
}

} // namespace picture
