#pragma once
// Reads subtitle rows back from a framebuffer as text: each boxed cell is matched against the
// glyph tables (alone, or a letter with a diacritical mark laid over it) and converted to UTF-8.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ScreenRow {
    std::string text;          // 40 cells; an empty cell is a space, an unknown picture '?'
    bool doubleHeight = false; // some non-blank cell is a double-height glyph
    int foreground = -1;       // palette index of the first non-blank cell, -1 when blank
};

// The 24 display rows of an 8-bit screen (the row under a double-height row reads blank) whose rows
// stand offsetLines lower than normal, with cells cellWidth pixels wide.
std::vector<ScreenRow> readScreenRows(const uint8_t* screen, int xres, int yres, int offsetLines,
                                      int cellWidth);

// The text without the blanks around it.
std::string trimmed(const std::string& text);

} // namespace testing_support
