/*
 * Keeps a copy of each screen cell's glyph and overlay as the renderer reports them through the
 * callbacks that observer hands out. Only rows that really change are marked. takeChange then
 * rebuilds the UTF-8 text of just those rows for rowText.
 */
#include "screen_cells.h"

#include "font/glyph_index.h"
#include "font/glyph_text.h"

ScreenCells::ScreenCells() = default;

ScreenObserver ScreenCells::observer() {
    ScreenObserver watcher;
    watcher.context = this;
    watcher.cellDrawn = cellDrawn;
    watcher.rowCleared = rowCleared;
    return watcher;
}

void ScreenCells::cellDrawn(void* self, int row, int column, int glyph, int overlay, uint32_t) {
    auto* screen = static_cast<ScreenCells*>(self);
    Cell& cell = screen->cells[row][column];
    if (cell.glyph == glyph && cell.overlay == overlay)
        return; // drawn again as it was: a page sent twice changes nothing
    cell.glyph = static_cast<int16_t>(glyph);
    cell.overlay = static_cast<int16_t>(overlay);
    screen->changedRows |= 1u << row;
}

void ScreenCells::rowCleared(void* self, int row) {
    auto* screen = static_cast<ScreenCells*>(self);
    for (Cell& cell : screen->cells[row]) {
        // A row that held nothing drawn stays unmarked when it is cleared.
        if (cell.glyph >= 0)
            screen->changedRows |= 1u << row;
        cell = Cell{};
    }
}

bool ScreenCells::takeChange() {
    if (changedRows == 0)
        return false;
    for (int row = 0; row < renderRows; ++row)
        if (changedRows >> row & 1)
            composeRow(row);
    // Each changed row is composed once, however many of its cells changed; clearing the bits
    // makes the next call return false until something changes again.
    changedRows = 0;
    return true;
}

void ScreenCells::composeRow(int row) {
    std::string& text = texts[row];
    text.clear();
    size_t lastInk = 0; // the end of the text without the blanks after it
    for (const Cell& cell : cells[row]) {
        // A cell is plain when its overlay is glyphSpace and its glyph lies from glyphSpace to
        // 126; it is written as that single byte.
        bool plain = cell.overlay == glyphSpace && cell.glyph >= glyphSpace && cell.glyph < 127;
        if (cell.glyph < 0 || (plain && cell.glyph == glyphSpace)) {
            if (!text.empty()) // blanks before the text are left out
                text += ' ';
        } else if (plain) { // most cells: a printable ASCII character
            text += static_cast<char>(cell.glyph);
            lastInk = text.size();
        } else {
            text += glyphText(cell.glyph, cell.overlay);
            lastInk = text.size();
        }
    }
    // Trailing blanks are cut, while inner ones stay one per cell, e.g. cells "  Hi  yo  " give
    // "Hi  yo".
    text.resize(lastInk);
}
