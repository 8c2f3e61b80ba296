#pragma once
// The font compiled into the daemon and its doubled form for double-height cells.

#include "display/glyph_index.h"

#include <cstdint>

template <int Rows> struct GlyphTable { uint16_t words[glyphCount * Rows]; };

extern const GlyphTable<normalGlyphHeight> builtInNormalGlyphs;
// Row r of a glyph is row r / 2 of its normal form.
extern const GlyphTable<tallGlyphHeight> builtInTallGlyphs;
