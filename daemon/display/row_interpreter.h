#pragma once
// The row interpreter: on the renderer's delay thread, when a row command falls due, it walks the
// row's 40 codes through their spacing attributes (colours, box, double height) and gives each
// boxed cell its glyph: a packet-26 placement pending for the cell, else the code under the
// row's national option.

#include "display/render_message.h"

#include <cstdint>

struct Settings;

// Bits of a cell's attribute word, as the row interpreter builds it.
enum CellAttribute : uint32_t {
    CellColourMask = 0x3F, // one of the colour bits below, or 0 for white
    CellBlack = 1,
    CellWhite = 2,
    CellRed = 4,
    CellGreen = 8,
    CellYellow = 16,
    CellBlue = 32,
    CellDoubleHeight = 1u << 16,
    CellBoxed = 1u << 17,
};

struct GlyphPair {
    int glyph;
    int overlay; // laid over the glyph: a mark, or the space glyph (no pixels) when there is none
};

// What a row is drawn on: the renderer, while it draws one row with its screen lock held.
class RowCanvas {
  public:
    // One cell of the row; a cell outside a box is not drawn.
    virtual void drawCell(int code, int row, int column, uint32_t attributes) = 0;
    // The placement pending for the cell, taken from the queue, or null; given back when read.
    virtual RenderMessage* takePlacement(int row, int column) = 0;
    virtual void releaseMessage(RenderMessage* message) = 0;
    // The decoder's language code is this one (the national-option patches depend on it).
    virtual bool languageIs(const char* code) const = 0;
    // The user's options, whose national-option patches are read for every character.
    virtual const Settings& options() const = 0;

    // The national option of the row being drawn; the French patch changes it for the rest of
    // the row.
    int nationalOption = 0;

  protected:
    ~RowCanvas() = default;
};

// Draws the 40 cells of a row command through the canvas's drawCell.
void interpretRow(RowCanvas& canvas, const RenderMessage& message);

// The glyph of a boxed cell: a pending placement for the cell, else the code under the row's
// national option.
GlyphPair mapCharacter(RowCanvas& canvas, int row, int column, int code);
