#include "font/glyph_text.h"

#include "font/glyph_index.h"

#include <gtest/gtest.h>
#include <map>

TEST(GlyphText, CellsReadBackAsText) {
    struct Case {
        int glyph, overlay;
        const char* text;
    };
    const Case cases[] = {
        {'A', glyphSpace, "A"},
        {5, glyphSpace, "é"},
        {'e', 130, "é"},
        {'A', 136, "Ä"},
        {'a', 138, "å"},
        {'c', 27, "ç"}, // the cedilla's copy among the low glyphs
        {'c', 139, "ç"},
        {'E', 129, "È"},
        {'o', 141, "ő"},
        {'z', 143, "ž"},
        {'q', 130, "q\u0301"}, // no precomposed form: the combining mark follows
        {'#', 136, "#\u0308"},
        {glyphSpace, 130, "´"},
        {glyphBlank, 136, "¨"},
        {138, glyphSpace, "°"}, // the national sets show the ring alone as a degree sign
        {18, glyphSpace, "£"},
        {glyphFullBlock, glyphSpace, "█"},
        {glyphBlank, glyphSpace, " "},
        {-5, glyphSpace, " "},
        {400, glyphSpace, " "},
        {'x', 'y', "x"}, // only marks overlay
    };
    for (const Case& c : cases)
        EXPECT_EQ(glyphText(c.glyph, c.overlay), c.text) << c.glyph << " + " << c.overlay;
}

TEST(GlyphText, EveryGlyphHasItsOwnText) {
    // Only the blanks and the copies of the marks may share a text.
    std::map<std::string, int> seen;
    for (int g = 0; g < glyphCount; ++g) {
        std::string text = glyphText(g, glyphSpace);
        EXPECT_FALSE(text.empty()) << g;
        bool shared = g == glyphBlank || g == glyphSecondBlank ||
                      (g >= glyphFirstMark + 10 && g <= glyphLastMark);
        if (!shared) {
            EXPECT_TRUE(seen.emplace(text, g).second)
                << g << " reads like " << seen[text] << ": " << text;
        }
    }
}
