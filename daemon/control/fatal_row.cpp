#include "control/fatal_row.h"

#include "config/settings.h"
#include "control/timer_list.h"
#include "display/screen_rows.h"

#include <cstring>

namespace {

constexpr int fatalRowSeconds = 20;
constexpr int fatalRowSize = 128;

// Right-aligned to column 39: double height, a box, "SUB ERR:" in red and the text in yellow.
// Built without the formatting functions, as the way out after a fault draws it too.
void formatFatalRow(int code, char* row) {
    const char* text = fatalText(code);
    size_t length = std::strlen(text);
    size_t message = 1 + std::strlen("SUB ERR:") + 1 + length;
    size_t blanks = 37 - message;
    std::memset(row, ' ', blanks);
    char* at = row + blanks;
    *at++ = 0x0D;
    *at++ = 0x0B;
    *at++ = 0x01;
    std::memcpy(at, "SUB ERR:", 8);
    at += 8;
    *at++ = 0x03;
    std::memcpy(at, text, length);
    at += length;
    *at++ = 0x0A;
    *at = '\0';
}

void clearFatalRow(int) {
    removePinnedRow(fatalRow);
}

void showFatalRow(int code) {
    if (!settings.showFatal)
        return;
    char row[fatalRowSize];
    formatFatalRow(code, row);
    if (showPinnedRow(fatalRow, row))
        timerList.addTimer(fatalRowSeconds, clearFatalRow, 1);
}

void showFatalRowAfterFault(int code) {
    if (!settings.showFatal)
        return;
    char row[fatalRowSize];
    formatFatalRow(code, row);
    showRowAfterFault(fatalRow, row);
}

} // namespace

FatalDisplay fatalRowDisplay() {
    return {showFatalRow, showFatalRowAfterFault};
}
