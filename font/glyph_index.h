#pragma once
// The glyph index space shared by the page decoder, the renderer and the font tables.

// Glyph indices: 0..13 accented letters (É Ä Ö Å Ü é ä ö å ü ø æ Ø Æ), 14..26 signs
// (― ↑ → ¤ £ ← ï § ß ½ ¡ í ¿), 27..31 marks (cedilla, low line, double acute, ogonek, caron),
// 32..126 printable ASCII, 127 full block, 128 blank, 129..143 the diacritical marks of G2
// 0x41..0x4F, 144 blank. Every mark is drawn alone in its cell, above or below the letter area,
// so that OR-ing it over a letter accents that letter.
constexpr int glyphCount = 145;
constexpr int glyphSpace = 32;
constexpr int glyphHash = 35;
constexpr int glyphFullBlock = 127;
constexpr int glyphBlank = 128;
constexpr int glyphFirstMark = 129; // grave; the marks follow in G2 order up to caron
constexpr int glyphLastMark = 143;
constexpr int glyphSecondBlank = 144;
// 27..31 repeat the drawings of 139..143.
constexpr int glyphFirstMarkCopy = 27;
constexpr int glyphMarkCopyOffset = 139 - 27;

constexpr int normalGlyphHeight = 24;
constexpr int tallGlyphHeight = 48;
