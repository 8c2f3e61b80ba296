#pragma once
// The receiver's built-in font, compiled in: the daemon draws subtitles in it, and the GUI host
// letters its menus in it when it has no TrueType font.

#include "font/glyph_index.h"

#include <cstdint>

template <int Rows> struct GlyphTable { uint16_t words[glyphCount * Rows]; };

extern const GlyphTable<normalGlyphHeight> builtInNormalGlyphs;
// Row r of a glyph is row r / 2 of its normal form.
extern const GlyphTable<tallGlyphHeight> builtInTallGlyphs;

// The 24 rows of a glyph of the built-in font; index within 0..glyphCount - 1.
inline const uint16_t* builtInGlyphRows(int index) {
    return builtInNormalGlyphs.words + index * normalGlyphHeight;
}

// Letters of the built-in font are 11 pixels wide; lettering sets them this many pixels apart.
constexpr int builtInLetterAdvance = 12;
