#pragma once
// The text a character cell shows, for tools and tests that read subtitles back: a glyph, or a
// letter with a mark laid over it, as UTF-8.

#include <string>

// The text of glyph with overlay (glyphSpace for none). A letter with a mark gives the
// precomposed character where Unicode has one ('e' with the acute mark gives "é"), else the
// letter followed by the combining mark; a mark over a space or blank gives the mark alone.
// A mark alone is its spacing form; the ring alone reads "°", as the national sets use it.
std::string glyphText(int glyph, int overlay);
