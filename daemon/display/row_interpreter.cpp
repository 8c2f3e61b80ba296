#include "display/row_interpreter.h"

#include "config/settings.h"
#include "font/glyph_index.h"
#include "trace/tracer.h"

#include <atomic>

namespace {

// A cell without a mark lays the space glyph over its letter: it has no pixels, and whoever reads
// the cells back takes it for none.
constexpr int noOverlay = glyphSpace;
constexpr int lastGlyph = glyphCount - 1;
// Column modes 0x11..0x1F of an enhancement triplet place a G0 character with diacritical mark
// 1..15, the marks of G2 0x41..0x4F, which the font holds in that order from glyphFirstMark
// (ETSI EN 300 706, the column address triplets).
constexpr int firstMarkMode = 0x11;

// Marks laid over a letter.
constexpr int grave = 129, acute = 130, circumflex = 131, tilde = 132, diaeresis = 136,
              cedilla = 27, ring = 138;

// The thirteen codes a national option may replace, in the column order of the Latin national
// option sub-sets (ETSI EN 300 706, table 36).
constexpr uint8_t nationalCodes[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                                       0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

struct NationalGlyph {
    int16_t glyph; // -1: the code keeps its own glyph
    int16_t overlay;
};
constexpr NationalGlyph keep{-1, noOverlay};
constexpr NationalGlyph g(int glyph) {
    return {static_cast<int16_t>(glyph), noOverlay};
}
constexpr NationalGlyph g(char letter, int mark) {
    return {static_cast<int16_t>(letter), static_cast<int16_t>(mark)};
}

// Options 0..5: English, German, Swedish/Finnish, Italian, French, Portuguese/Spanish.
constexpr NationalGlyph nationalSets[6][13] = {
    {g(18), keep, keep, g(19), g(23), keep, keep, g('#'), keep, keep, keep, keep, keep},
    {keep, keep, g(21), g(1), g(2), g(4), keep, keep, g(ring), g(6), g(7), g(9), g(22)},
    {keep, g(17), g(0), g(1), g(2), g(3), g(4), keep, g(5), g(6), g(7), g(8), g(9)},
    {g(18), keep, g(5), g(ring), g('c', cedilla), g(16), g(15), g('#'), g('u', grave),
     g('a', grave), g('o', grave), g('e', grave), g('i', grave)},
    {g(5), g(20), g('a', grave), g('e', diaeresis), g('e', circumflex), g('u', grave),
     g('i', circumflex), g('#'), g('e', grave), g('a', circumflex), g('o', circumflex),
     g('u', circumflex), g('c', cedilla)},
    {g('c', cedilla), keep, g(24), g('a', acute), g('e', acute), g(25), g('o', acute),
     g('u', acute), g(26), g(9), g('n', tilde), g('e', grave), g('a', grave)},
};

// Option 2 as Danish and Norwegian pages use it.
constexpr NationalGlyph danishNorwegianSet[13] = {keep, keep, g(0),  g(13), g(12), g(3), g(4),
                                                  keep, g(5), g(11), g(10), g(8),  g(9)};

// What each spacing attribute 0x00..0x1F does to the cells after it (ETSI EN 300 706, 12.2).
// Subtitles are drawn in boxes, in the colours the host's palette offers, at normal or double
// height; magenta, cyan, sizes other than those, mosaics, conceal and backgrounds change nothing,
// and flashing is traced as something a viewer would miss.
struct SpacingAttribute {
    uint32_t clears;
    uint32_t sets;
    const char* unsupported; // named in the trace
};
constexpr SpacingAttribute colour(uint32_t cellColour) {
    return {CellColourMask, cellColour, nullptr};
}
constexpr SpacingAttribute noEffect{0, 0, nullptr};
constexpr SpacingAttribute spacingAttributes[0x20] = {
    colour(CellBlack),              // 0x00 alpha black
    colour(CellRed),                // 0x01 alpha red
    colour(CellGreen),              // 0x02 alpha green
    colour(CellYellow),             // 0x03 alpha yellow
    colour(CellBlue),               // 0x04 alpha blue
    noEffect,                       // 0x05 alpha magenta
    noEffect,                       // 0x06 alpha cyan
    colour(CellWhite),              // 0x07 alpha white
    {0, 0, "BLINK"},                // 0x08 flash
    {0, 0, "UNBLINK"},              // 0x09 steady
    {CellBoxed, 0, nullptr},        // 0x0A end box
    {0, CellBoxed, nullptr},        // 0x0B start box
    {CellDoubleHeight, 0, nullptr}, // 0x0C normal size
    {0, CellDoubleHeight, nullptr}, // 0x0D double height
    noEffect,                       // 0x0E double width
    noEffect,                       // 0x0F double size
    noEffect,                       // 0x10 mosaic black
    noEffect,                       // 0x11 mosaic red
    noEffect,                       // 0x12 mosaic green
    noEffect,                       // 0x13 mosaic yellow
    noEffect,                       // 0x14 mosaic blue
    noEffect,                       // 0x15 mosaic magenta
    noEffect,                       // 0x16 mosaic cyan
    noEffect,                       // 0x17 mosaic white
    noEffect,                       // 0x18 conceal
    noEffect,                       // 0x19 contiguous mosaics
    noEffect,                       // 0x1A separated mosaics
    noEffect,                       // 0x1B escape
    noEffect,                       // 0x1C black background
    noEffect,                       // 0x1D new background
    noEffect,                       // 0x1E hold mosaics
    noEffect,                       // 0x1F release mosaics
};

// The G0 warning is given four times in the life of the process.
std::atomic<int> nationalWarnings{0};

int nationalColumn(int code) {
    for (int i = 0; i < 13; ++i)
        if (nationalCodes[i] == code)
            return i;
    return -1;
}

// The G2 characters the font holds a glyph for; any other is shown as '#'.
struct G2Glyph {
    uint8_t code;
    uint8_t glyph;
};
constexpr G2Glyph g2Glyphs[] = {
    {0x4D, 29}, // double acute accent
    {0x50, 14}, // horizontal bar
    {0x61, 13}, // Æ
    {0x69, 12}, // Ø
    {0x71, 11}, // æ
    {0x79, 10}, // ø
};

GlyphPair placedGlyph(const RenderMessage& placement) {
    if (placement.type == PlaceAccentedChar) {
        int overlay = glyphFirstMark + ((placement.value >> 8) - firstMarkMode);
        if (overlay < 0 || overlay > lastGlyph)
            overlay = noOverlay;
        return {placement.value & 0x7F, overlay};
    }
    for (const G2Glyph& entry : g2Glyphs)
        if (entry.code == placement.value)
            return {entry.glyph, noOverlay};
    tracer.log(2, "Cannot handle G2 character 0x%2.2x", placement.value & 0xFF);
    return {'#', noOverlay};
}

GlyphPair nationalGlyph(RowCanvas& screen, int code) {
    int option = screen.nationalOption;
    if (option == 0 && screen.options().fraPatch && screen.languageIs("fra")) {
        option = 4;
        screen.nationalOption = option; // for the rest of the row
    }
    if (option == 6 || option == 7) {
        // Tested first so that the counter stops at a few and cannot wrap round.
        if (nationalWarnings.load(std::memory_order_relaxed) < 4 &&
            nationalWarnings.fetch_add(1, std::memory_order_relaxed) < 4)
            tracer.log(3, "Warning: Can not support G0 National char for Country %d", option);
        return {code, noOverlay};
    }
    int column = nationalColumn(code);
    if (column < 0 || option < 0 || option > 5)
        return {code, noOverlay};
    const NationalGlyph* set = nationalSets[option];
    if (option == 2 && ((screen.options().danPatch && screen.languageIs("dan")) ||
                        (screen.options().norPatch && screen.languageIs("nor"))))
        set = danishNorwegianSet;
    NationalGlyph entry = set[column];
    if (entry.glyph < 0)
        return {code, noOverlay};
    return {entry.glyph, entry.overlay};
}

} // namespace

GlyphPair mapCharacter(RowCanvas& screen, int row, int column, int code) {
    if (RenderMessage* placement = screen.takePlacement(row, column)) {
        GlyphPair pair = placedGlyph(*placement);
        screen.releaseMessage(placement);
        return pair;
    }
    return nationalGlyph(screen, code & 0x7F);
}

void interpretRow(RowCanvas& screen, const RenderMessage& message) {
    screen.nationalOption = message.value;
    int row = message.row;
    uint32_t attributes = 0; // a row starts white, unboxed and of normal height
    for (int c = 0; c < renderColumns; ++c) {
        int code = message.text[c] & 0x7F;
        if (code >= 0x20) {
            screen.drawCell(code, row, c, attributes);
            continue;
        }
        // A spacing attribute shows as a space in the attributes before it takes effect.
        screen.drawCell(' ', row, c, attributes);
        const SpacingAttribute& effect = spacingAttributes[code];
        if (effect.unsupported)
            tracer.log(3, "Cannot handle character (%s) at pos %d:%d", effect.unsupported, row, c);
        attributes = (attributes & ~effect.clears) | effect.sets;
    }
}
