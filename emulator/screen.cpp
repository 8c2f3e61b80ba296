/*
 * Maps a file-backed screen of one byte per pixel that other processes share, compares it with a
 * private copy to log changed line ranges and the display rows they touch, and paints and removes
 * host menus. create must succeed before any other call, because copy, look and the painters all
 * dereference memory. copy, look, paintMenu and removeMenu take memoryLock, while fill and text
 * expect their caller to hold it. Painted menus form a stack, and removeMenu clears the newest one
 * to index 0.
 */
#include "emulator/screen.h"

#include "emulator/event_log.h"
#include "emulator/palette.h"
#include "font/builtin_font.h"
#include "font/glyph_cell.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace emulator {

namespace {
constexpr int rowCount = 24;
// The first line of display row r is 576 * r / 25 + 1, in integer arithmetic: row 1 starts at 24
// and row 23 starts at 530. Each row is 48 lines tall, so neighbouring rows overlap.
int rowTop(int row) {
    return Screen::height * row / 25 + 1;
}
constexpr int rowLines = 48;
} // namespace

bool rowsTouched(int top, int bottom, int& first, int& last) {
    first = -1;
    for (int row = 0; row < rowCount; ++row) {
        if (rowTop(row) <= bottom && rowTop(row) + rowLines - 1 >= top) {
            if (first < 0)
                first = row;
            last = row;
        }
    }
    return first >= 0;
}

// Releases only what create got as far as acquiring.
Screen::~Screen() {
    if (memory)
        munmap(memory, bytes);
    if (descriptor >= 0)
        close(descriptor);
}

bool Screen::create(const std::string& path, std::string& error) {
    // A fresh, transparent screen on every start, also in a root used before.
    unlink(path.c_str());
    // Because of the unlink, this creates a new file, so a mapping still held on the old one keeps
    // its own pixels. ftruncate then gives bytes zero bytes, every pixel index 0.
    descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0 || ftruncate(descriptor, static_cast<off_t>(bytes)) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // MAP_SHARED makes writes through any mapping of the file visible in all of them.
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (base == MAP_FAILED) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    memory = static_cast<uint8_t*>(base);
    // All zeros, like the new file, so the first look reports only what has been drawn since.
    lastSeen.assign(bytes, 0);
    return true;
}

std::vector<uint8_t> Screen::copy() {
    std::lock_guard<std::mutex> guard(memoryLock);
    return std::vector<uint8_t>(memory, memory + bytes);
}

bool Screen::look() {
    std::lock_guard<std::mutex> guard(memoryLock);
    // One whole-screen comparison settles the common case where nothing changed.
    if (std::memcmp(memory, lastSeen.data(), bytes) == 0)
        return false;
    int rangeStart = -1;
    // The extra pass at line == height counts as unchanged, so a range that reaches the bottom
    // line is still closed and logged.
    for (int line = 0; line <= height; ++line) {
        bool changed = line < height && std::memcmp(memory + line * width,
                                                    lastSeen.data() + line * width, width) != 0;
        if (changed && rangeStart < 0)
            rangeStart = line;
        if (!changed && rangeStart >= 0) {
            int first, last;
            if (rowsTouched(rangeStart, line - 1, first, last))
                eventLog.event("screen lines %d-%d rows %d-%d changed", rangeStart, line - 1, first,
                               last);
            else
                eventLog.event("screen lines %d-%d rows none changed", rangeStart, line - 1);
            rangeStart = -1;
        }
    }
    // Taken under the lock, so the next look compares against exactly the pixels just reported.
    std::memcpy(lastSeen.data(), memory, bytes);
    return true;
}

void Screen::fill(int x, int y, int w, int h, uint8_t index) {
    // Clipping to the screen. A negative or zero width leaves right <= left, and nothing is
    // written.
    int left = std::max(x, 0), right = std::min(x + w, width);
    int top = std::max(y, 0), bottom = std::min(y + h, height);
    for (int line = top; line < bottom; ++line)
        if (right > left)
            std::memset(memory + line * width + left, index, static_cast<size_t>(right - left));
}

// The host's text, in the receiver's own built-in font; drawn over the menu's non-zero body.
void Screen::text(int x, int y, const std::string& line, uint8_t index) {
    for (size_t i = 0; i < line.size(); ++i) {
        int code = static_cast<unsigned char>(line[i]);
        // Bytes outside printable ASCII are drawn as a space glyph.
        if (code < 0x20 || code > 0x7E)
            code = glyphSpace;
        int left = x + static_cast<int>(i) * builtInLetterAdvance;
        forEachInkPixel(builtInGlyphRows(code), normalGlyphHeight, [&](int column, int row) {
            // Each ink pixel is a one-pixel fill, which clips it, so text may run past the screen
            // edge.
            fill(left + column, y + row - 3, 1, 1, index);
        });
    }
}

void Screen::paintMenu(int x, int y, int w, int h, const std::string& title) {
    std::lock_guard<std::mutex> guard(memoryLock);
    // These minimums keep every inner fill's size positive: with w = 40 the selection is 24 wide,
    // and with h = 60 the body is 26 tall.
    w = std::max(w, 40);
    h = std::max(h, 60);
    fill(x, y, w, h, menuBorder);
    fill(x + 2, y + 2, w - 4, 30, menuTitle);
    text(x + 12, y + 6, title, menuText);
    fill(x + 2, y + 32, w - 4, h - 34, menuBody);
    // A list of entries, the first one selected.
    for (int entry = 0, top = y + 42; top + 24 < y + h - 8; ++entry, top += 30) {
        if (entry == 0)
            fill(x + 8, top - 2, w - 16, 26, menuSelection);
        text(x + 16, top, entry == 0 ? "Entry selected" : "Entry", menuText);
    }
    // The clamped size is recorded, so removal clears exactly what was painted.
    menus.push_back(Area{x, y, w, h});
    eventLog.event("menu on at %d,%d size %dx%d", x, y, w, h);
}

bool Screen::removeMenu() {
    if (menus.empty())
        return false;
    Area a = menus.back();
    menus.pop_back();
    std::lock_guard<std::mutex> guard(memoryLock);
    // Index 0 leaves the area transparent, whatever lay under the menu before.
    fill(a.x, a.y, a.w, a.h, 0);
    eventLog.event("menu off");
    return true;
}

} // namespace emulator
