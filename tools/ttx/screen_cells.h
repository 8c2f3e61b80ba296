#pragma once
// The text of the screen beside its pixels: the renderer reports every boxed cell it draws, with
// the glyph its character mapping chose, and every row it clears. Each row reads as the UTF-8
// text of its cells, so national characters and placed characters come out exactly as drawn.

#include "display/render_message.h"
#include "display/renderer.h"

#include <cstdint>
#include <string>

class ScreenCells {
  public:
    ScreenCells();
    // Hands the renderer to this object's callbacks.
    ScreenObserver observer();

    // Something has been drawn or cleared since the last call; the row texts are then brought
    // up to date.
    bool takeChange();
    // The text of a row without the blanks around it; empty for a row without text.
    const std::string& rowText(int row) const { return texts[row]; }

  private:
    struct Cell {
        int16_t glyph = -1; // -1: nothing drawn
        int16_t overlay = 0;
    };
    static void cellDrawn(void* self, int row, int column, int glyph, int overlay,
                          uint32_t attributes);
    static void rowCleared(void* self, int row);

    void composeRow(int row);

    Cell cells[renderRows][renderColumns];
    std::string texts[renderRows];
    uint32_t changedRows = 0; // bit r: row r has changed since its text was composed
};
