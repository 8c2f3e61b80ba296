// Clearing the rows for good. When the daemon ends or the rows move, a clear withheld under a
// host's menu would never come: the framebuffer is unmapped, or the rows are looked for at their
// new place. Such a clear takes back the rows' own pixels at once, without touching the menu.

#include "display/renderer.h"

#include <algorithm>
#include <cstring>

void Renderer::clearForGoodLocked(bool pinnedToo) {
    if (pinnedToo)
        for (std::atomic<int>& state : rowStates)
            if (state.load(std::memory_order_relaxed) == RowPinned)
                state.store(RowDouble, std::memory_order_relaxed);
    if (fb && drawn && !screenIsOurs(true))
        takeBackOwnPixelsLocked(pinnedToo);
    else
        clearAllRowsLocked();
}

// A pixel is taken back when it still holds what a row drew there. The host paints its menus as
// rectangles, so on each line the stretch from the first to the last pixel that it has changed
// is its own: a pixel there that happens to equal the row's (the menu's white text over the row's
// white letters) is left too. The probes are not refreshed: the menu is still there.
void Renderer::takeBackOwnPixelsLocked(bool pinnedToo) {
    int left[lastDrawnLine + 1], right[lastDrawnLine + 1];
    bool pinned[lastDrawnLine + 1] = {};
    std::fill(left, left + lineLimit + 1, xres);
    std::fill(right, right + lineLimit + 1, 0);
    for (int row = 0; row < renderRows; ++row) {
        int state = rowStates[row].load(std::memory_order_relaxed);
        if (state == RowClear)
            continue;
        int top = rowTop(row);
        int lines = state == RowNormal ? cellLines : 2 * cellLines;
        for (int line = std::max(top, 0); line < top + lines && line <= lineLimit; ++line) {
            if (state == RowPinned && !pinnedToo) {
                pinned[line] = true;
                continue;
            }
            left[line] = std::min(left[line], stretch[row].left);
            right[line] = std::max(right[line], stretch[row].right);
        }
    }
    for (int line = 0; line <= lineLimit; ++line) {
        if (pinned[line] || left[line] >= right[line])
            continue;
        takeBackLine(fb + static_cast<size_t>(xres) * line, drawn + static_cast<size_t>(xres) * line,
                     left[line], right[line]);
    }
    for (int row = 0; row < renderRows; ++row) {
        if (rowStates[row].load(std::memory_order_relaxed) == RowPinned)
            continue;
        rowStates[row].store(RowClear, std::memory_order_relaxed);
        stretch[row] = {};
    }
}

void Renderer::takeBackLine(uint8_t* pixel, uint8_t* own, int left, int right) {
    int firstForeign = -1, lastForeign = -1;
    for (int x = left; x < right; ++x) {
        if (pixel[x] != own[x]) {
            if (firstForeign < 0)
                firstForeign = x;
            lastForeign = x;
        }
    }
    for (int x = left; x < right; ++x)
        if ((x < firstForeign || x > lastForeign) && pixel[x] == own[x])
            pixel[x] = 0;
    std::memset(own + left, 0, static_cast<size_t>(right - left));
}

// Only lines that hold something are written: the memory of lines no row was drawn on is never
// touched, and so never taken up.
void Renderer::forgetDrawnLines(int top, int lines) {
    if (!drawn)
        return;
    for (int line = std::max(top, 0); line < top + lines && line <= lineLimit; ++line) {
        if (drawnOn[line])
            std::memset(drawn + static_cast<size_t>(xres) * line, 0, xres);
        drawnOn[line] = false;
    }
}
