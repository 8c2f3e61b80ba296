/*
 * Turns UTF-8 text into pixels on an eCanvas with one of two fonts: a TrueType face that loadFont
 * opens through FreeType or, when no face is open, the built-in bitmap font. decodeText turns the
 * bytes into code points first, and textWidth and drawText then branch on usingBuiltInFont.
 * TrueType glyphs are rendered once for each pixel size and code point and kept in a cache, which
 * loadFont clears along with the face; their coverage goes through eCanvas::blend. Built-in
 * letters are fixed-width and drawn at full coverage, and an accented letter is drawn as a mark
 * glyph laid over a base letter. All of this shares the single global trueType object.
 */
#include "platform/host/core/font.h"

#include "font/builtin_font.h"
#include "font/glyph_cell.h"
#include "platform/host/core/runtime.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <vector>

namespace host {

namespace {

// Pixel heights of the letters: controls and text, and window titles.
int pixelSize(TextSize size) {
    return size == TextSize::title ? 20 : 18;
}

// left and top are the bitmap's offsets from the pen position and the baseline as FreeType reports
// them. coverage holds width × rows bytes row by row with no padding, and advance is in whole
// pixels.
struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

struct TrueTypeFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The cache is keyed by pixel size and code point, so title and normal sizes are cached apart.
    std::map<std::pair<int, char32_t>, Glyph> glyphs;

    const Glyph& glyph(char32_t code, TextSize size) {
        auto key = std::make_pair(pixelSize(size), code);
        auto found = glyphs.find(key);
        if (found != glyphs.end())
            return found->second;
        // The entry is inserted before loading, so a failed load caches an empty glyph (no pixels,
        // zero advance) and is not tried again. std::map keeps references valid as more entries
        // are added.
        Glyph& g = glyphs[key];
        // The size is set before each load because one face serves both sizes.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(key.first));
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            return g;
        FT_GlyphSlot slot = face->glyph;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        // The advance is in 26.6 fixed point, and adding 32 before the shift rounds it: 600
        // becomes 632 >> 6 = 9, for 9.375 pixels.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        for (int row = 0; row < g.rows; ++row) {
            // Each row starts pitch bytes after the last, but only width bytes are copied, so
            // coverage stays packed.
            const uint8_t* line = slot->bitmap.buffer + row * slot->bitmap.pitch;
            g.coverage.insert(g.coverage.end(), line, line + g.width);
        }
        return g;
    }
    // Ascent and descent of the size, in whole pixels.
    void lineMetrics(TextSize size, int& ascent, int& descent) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize(size)));
        // FreeType gives the descender as a negative value, so it is negated to give a positive
        // descent.
        ascent = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
        descent = static_cast<int>((-face->size->metrics.descender + 32) >> 6);
    }
};

TrueTypeFont trueType;

// Latin-1 letters 0xC0..0xFF in the built-in font: a glyph of their own, or a letter with one
// of the G2 diacritical marks laid over it.
struct BuiltInLetter {
    uint8_t glyph;
    uint8_t mark; // 0: none
};
constexpr uint8_t grave = 129, acute = 130, circumflex = 131, tilde = 132, umlaut = 136,
                  cedilla = 139;
constexpr BuiltInLetter latinLetters[64] = {{'A', grave},
                                            {'A', acute},
                                            {'A', circumflex},
                                            {'A', tilde},
                                            {1, 0},
                                            {3, 0},
                                            {13, 0},
                                            {'C', cedilla},
                                            {'E', grave},
                                            {0, 0},
                                            {'E', circumflex},
                                            {'E', umlaut},
                                            {'I', grave},
                                            {'I', acute},
                                            {'I', circumflex},
                                            {'I', umlaut},
                                            {'D', 0},
                                            {'N', tilde},
                                            {'O', grave},
                                            {'O', acute},
                                            {'O', circumflex},
                                            {'O', tilde},
                                            {2, 0},
                                            {'x', 0},
                                            {12, 0},
                                            {'U', grave},
                                            {'U', acute},
                                            {'U', circumflex},
                                            {4, 0},
                                            {'Y', acute},
                                            {'?', 0},
                                            {22, 0},
                                            {'a', grave},
                                            {'a', acute},
                                            {'a', circumflex},
                                            {'a', tilde},
                                            {6, 0},
                                            {8, 0},
                                            {11, 0},
                                            {'c', cedilla},
                                            {'e', grave},
                                            {5, 0},
                                            {'e', circumflex},
                                            {'e', umlaut},
                                            {'i', grave},
                                            {25, 0},
                                            {'i', circumflex},
                                            {20, 0},
                                            {'d', 0},
                                            {'n', tilde},
                                            {'o', grave},
                                            {'o', acute},
                                            {'o', circumflex},
                                            {'o', tilde},
                                            {7, 0},
                                            {':', 0},
                                            {10, 0},
                                            {'u', grave},
                                            {'u', acute},
                                            {'u', circumflex},
                                            {9, 0},
                                            {'y', acute},
                                            {'?', 0},
                                            {'y', umlaut}};

BuiltInLetter builtInLetter(char32_t code) {
    // Printable ASCII uses the glyph with the same number.
    if (code >= 0x20 && code <= 0x7E)
        return {static_cast<uint8_t>(code), 0};
    if (code >= 0xC0 && code <= 0xFF)
        return latinLetters[code - 0xC0];
    switch (code) {
    case 0xA3:
        return {18, 0};
    case 0xA7:
        return {21, 0};
    case 0xA1:
        return {24, 0};
    case 0xBF:
        return {26, 0};
    default:
        // Any other code point is drawn as glyphSpace.
        return {static_cast<uint8_t>(glyphSpace), 0};
    }
}

void drawBuiltIn(eCanvas& canvas, int x, int top, int glyph, uint8_t foreground,
                 uint8_t background) {
    forEachInkPixel(builtInGlyphRows(glyph), normalGlyphHeight, [&](int column, int row) {
        // Full coverage writes the foreground when there is no ramp and the last ramp step that
        // rounding reaches when there is one.
        canvas.blend(x + column, top + row, 255, foreground, background);
    });
}

} // namespace

bool loadFont(const std::string& path, std::string& error) {
    HostLock lock;
    // Loading always drops the previous face and its cached glyphs first; the FreeType library
    // stays open for later loads.
    if (trueType.face) {
        FT_Done_Face(trueType.face);
        trueType.face = nullptr;
        trueType.glyphs.clear();
    }
    // An empty path returns to the built-in font and counts as success.
    if (path.empty())
        return true;
    if (!trueType.library && FT_Init_FreeType(&trueType.library) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    if (FT_New_Face(trueType.library, path.c_str(), 0, &trueType.face) != 0) {
        // After a failure no face is open, so text falls back to the built-in font.
        trueType.face = nullptr;
        error = path + ": not a font FreeType can read";
        return false;
    }
    return true;
}

bool usingBuiltInFont() {
    return trueType.face == nullptr;
}

std::u32string decodeText(const std::string& text) {
    std::u32string letters;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte decides how many continuation bytes follow: F0 to F4 take 3, E0 to EF take
        // 2 and C2 to DF take 1. Every other byte, including a stray continuation byte, takes 0.
        int more = lead >= 0xF0 && lead <= 0xF4   ? 3
                   : lead >= 0xE0 && lead <= 0xEF ? 2
                   : lead >= 0xC2 && lead <= 0xDF ? 1
                                                  : 0;
        // A sequence is only valid when all its continuation bytes lie inside the string.
        bool valid = more > 0 && i + static_cast<size_t>(more) < text.size();
        // The mask keeps the lead byte's payload, 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes. For
        // example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        char32_t code = lead & (0x3F >> more);
        for (int k = 1; valid && k <= more; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Only the lead byte is used up here, so the bytes after a broken sequence are decoded on
        // their own: C3 followed by 'A' gives 0xC3 and then 'A'.
        if (!valid) { // ASCII, or a byte outside UTF-8 taken as its Latin-1 letter
            letters.push_back(lead);
            ++i;
            continue;
        }
        letters.push_back(code);
        i += static_cast<size_t>(more) + 1;
    }
    return letters;
}

int textWidth(const eString& text, TextSize size) {
    std::u32string letters = decodeText(text);
    if (usingBuiltInFont())
        return static_cast<int>(letters.size()) * builtInLetterAdvance;
    int width = 0;
    for (char32_t code : letters)
        width += trueType.glyph(code, size).advance;
    return width;
}

void drawText(eCanvas& canvas, int x, int top, int lineHeight, const eString& text,
              uint8_t foreground, uint8_t background, TextSize size) {
    std::u32string letters = decodeText(text);
    if (usingBuiltInFont()) {
        // The built-in glyph cell is centred vertically in the line.
        int glyphTop = top + (lineHeight - normalGlyphHeight) / 2;
        for (char32_t code : letters) {
            BuiltInLetter letter = builtInLetter(code);
            drawBuiltIn(canvas, x, glyphTop, letter.glyph, foreground, background);
            if (letter.mark)
                drawBuiltIn(canvas, x, glyphTop, letter.mark, foreground, background);
            x += builtInLetterAdvance;
        }
        return;
    }
    int ascent, descent;
    trueType.lineMetrics(size, ascent, descent);
    int baseline = top + (lineHeight - ascent - descent) / 2 + ascent;
    for (char32_t code : letters) {
        const Glyph& g = trueType.glyph(code, size);
        // Glyph rows are placed from baseline - g.top downwards, because top is measured upwards
        // from the baseline.
        for (int row = 0; row < g.rows; ++row)
            for (int column = 0; column < g.width; ++column)
                canvas.blend(x + g.left + column, baseline - g.top + row,
                             g.coverage[static_cast<size_t>(row * g.width + column)], foreground,
                             background);
        x += g.advance;
    }
}

} // namespace host
