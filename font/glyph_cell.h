#pragma once
// How a glyph is drawn into a character cell; every drawing of the font follows it. A glyph row
// is one word in which cell pixel i (0 = leftmost) shows bit 18 - i: pixels 0..2 are never set,
// and a glyph's ink lies in pixels 3..16 (bits 15..2). A mark is OR-ed over its letter.

#include <cstdint>

constexpr int glyphInkLeft = 3;   // the first cell pixel that may carry ink
constexpr int glyphInkRight = 16; // the last one
constexpr int glyphInkWidth = glyphInkRight - glyphInkLeft + 1;

// The bit of a glyph row that cell pixel shows, for pixels 0..18.
constexpr uint32_t glyphPixelBit(int pixel) {
    return 1u << (18 - pixel);
}

// The rows of a cell: the glyph with its overlay laid over it.
inline void composeCell(const uint16_t* glyph, const uint16_t* overlay, int rows, uint32_t* out) {
    for (int row = 0; row < rows; ++row)
        out[row] = static_cast<uint32_t>(glyph[row] | overlay[row]);
}

// Calls ink(x, y) for each inked pixel of a glyph's rows, x counted from its first ink pixel:
// for lettering that sets glyphs side by side by the width of their ink.
template <typename Ink> void forEachInkPixel(const uint16_t* rows, int height, Ink ink) {
    for (int y = 0; y < height; ++y)
        for (int pixel = glyphInkLeft; pixel <= glyphInkRight; ++pixel)
            if (rows[y] & glyphPixelBit(pixel))
                ink(pixel - glyphInkLeft, y);
}
