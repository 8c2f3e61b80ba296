#include "display/row_interpreter.h"

#include "config/settings.h"
#include "font/glyph_index.h"
#include "trace/tracer.h"

#include <atomic>

namespace {

constexpr int blankGlyph = 32;
constexpr int lastGlyph = glyphCount - 1;
// Column modes 0x11..0x1F of an enhancement triplet place a G0 character with diacritical mark
// 1..15, the marks of G2 0x41..0x4F, which the font holds in that order from glyphFirstMark
// (ETSI EN 300 706, the column address triplets).
constexpr int firstMarkMode = 0x11;

// Marks laid over a letter.
constexpr int grave = 129, acute = 130, circumflex = 131, tilde = 132, diaeresis = 136,
              cedilla = 27, ring = 138;

// The thirteen codes a national option may replace, in table column order.
constexpr uint8_t nationalCodes[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                                       0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

struct NationalGlyph {
    int16_t glyph; // -1: the code keeps its own glyph
    int16_t overlay;
};
constexpr NationalGlyph keep{-1, blankGlyph};
constexpr NationalGlyph g(int glyph) {
    return {static_cast<int16_t>(glyph), blankGlyph};
}
constexpr NationalGlyph g(char letter, int mark) {
    return {static_cast<int16_t>(letter), static_cast<int16_t>(mark)};
}

// Options 0..5: English, German, Swedish/Finnish, Italian, French, Portuguese/Spanish.
constexpr NationalGlyph nationalSets[6][13] = {
    {g(18), keep, keep, g(19), g(23), keep, keep, g(35), keep, keep, keep, keep, keep},
    {keep, keep, g(21), g(1), g(2), g(4), keep, keep, g(ring), g(6), g(7), g(9), g(22)},
    {keep, g(17), g(0), g(1), g(2), g(3), g(4), keep, g(5), g(6), g(7), g(8), g(9)},
    {g(18), keep, g(5), g(ring), g('c', cedilla), g(16), g(15), g(35), g('u', grave), g('a', grave),
     g('o', grave), g('e', grave), g('i', grave)},
    {g(5), g(20), g('a', grave), g('e', diaeresis), g('e', circumflex), g('u', grave),
     g('i', circumflex), g(35), g('e', grave), g('a', circumflex), g('o', circumflex),
     g('u', circumflex), g('c', cedilla)},
    {g('c', cedilla), keep, g(24), g('a', acute), g('e', acute), g(25), g('o', acute),
     g('u', acute), g(26), g(9), g('n', tilde), g('e', grave), g('a', grave)},
};

// Option 2 as Danish and Norwegian pages use it.
constexpr NationalGlyph danishNorwegianSet[13] = {keep, keep, g(0),  g(13), g(12), g(3), g(4),
                                                  keep, g(5), g(11), g(10), g(8),  g(9)};

// The G0 warning is given four times in the life of the process.
std::atomic<int> nationalWarnings{0};

int nationalColumn(int code) {
    for (int i = 0; i < 13; ++i)
        if (nationalCodes[i] == code)
            return i;
    return -1;
}

GlyphPair placedGlyph(const RenderMessage& placement) {
    if (placement.type == PlaceAccentedChar) {
        int overlay = glyphFirstMark + ((placement.value >> 8) - firstMarkMode);
        if (overlay < 0 || overlay > lastGlyph)
            overlay = blankGlyph;
        return {placement.value & 0x7F, overlay};
    }
    switch (placement.value) {
    case 0x4D:
        return {29, blankGlyph};
    case 0x50:
        return {14, blankGlyph};
    case 0x61:
        return {13, blankGlyph};
    case 0x69:
        return {12, blankGlyph};
    case 0x71:
        return {11, blankGlyph};
    case 0x79:
        return {10, blankGlyph};
    default:
        tracer.log(2, "Cannot handle G2 character 0x%2.2x", placement.value & 0xFF);
        return {'#', blankGlyph};
    }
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
        return {code, blankGlyph};
    }
    int column = nationalColumn(code);
    if (column < 0 || option < 0 || option > 5)
        return {code, blankGlyph};
    const NationalGlyph* set = nationalSets[option];
    if (option == 2 && ((screen.options().danPatch && screen.languageIs("dan")) ||
                        (screen.options().norPatch && screen.languageIs("nor"))))
        set = danishNorwegianSet;
    NationalGlyph entry = set[column];
    if (entry.glyph < 0)
        return {code, blankGlyph};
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
    uint32_t attributes = 0;
    auto setColour = [&attributes](uint32_t colour) {
        attributes = (attributes & ~static_cast<uint32_t>(CellColourMask)) | colour;
    };
    for (int c = 0; c < renderColumns; ++c) {
        int code = message.text[c] & 0x7F;
        if (code >= 0x20) {
            screen.drawCell(code, row, c, attributes);
            continue;
        }
        // A spacing attribute shows as a space in the attributes before it takes effect.
        screen.drawCell(' ', row, c, attributes);
        switch (code) {
        case 0x00:
            setColour(CellBlack);
            break;
        case 0x01:
            setColour(CellRed);
            break;
        case 0x02:
            setColour(CellGreen);
            break;
        case 0x03:
            setColour(CellYellow);
            break;
        case 0x04:
            setColour(CellBlue);
            break;
        case 0x07:
            setColour(CellWhite);
            break;
        case 0x08:
            tracer.log(3, "Cannot handle character (BLINK) at pos %d:%d", row, c);
            break;
        case 0x09:
            tracer.log(3, "Cannot handle character (UNBLINK) at pos %d:%d", row, c);
            break;
        case 0x0A:
            attributes &= ~static_cast<uint32_t>(CellBoxed);
            break;
        case 0x0B:
            attributes |= CellBoxed;
            break;
        case 0x0C:
            attributes &= ~static_cast<uint32_t>(CellDoubleHeight);
            break;
        case 0x0D:
            attributes |= CellDoubleHeight;
            break;
        default:
            break; // magenta, cyan, mosaics, conceal, hold and release are not shown
        }
    }
}
