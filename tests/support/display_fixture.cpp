/*
 * Drives a renderer that draws into an in-memory pixel buffer, and reads what it drew back as
 * text. Tests post row commands and wait in settle for the renderer to finish them. They then read
 * the rows, or check that every pixel is still zero.
 */
#include "support/display_fixture.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

// Members are initialised in declaration order, so pixels is sized and options is built before the
// renderer is constructed from them.
MemoryScreen::MemoryScreen(int w, int h, StcClock clock)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0),
      memoryRenderer(options, pixels.data(), width, height, clock) {}

void MemoryScreen::settle() {
    waitUntil([this] { return memoryRenderer.commandsInFlight() == 0; });
}

std::vector<ScreenRow> MemoryScreen::rows() {
    settle();
    // The cell width is kept within 13..18: a charWidth of 20 reads as 18, and 10 reads as 13.
    int cellWidth = std::clamp(static_cast<int>(options.charWidth), 13, 18);
    return readScreenRows(pixels.data(), width, height, memoryRenderer.offsetLines(), cellWidth);
}

void MemoryScreen::postRow(int type, int row, const std::string& codes, int nationalOption,
                           uint64_t pts) {
    RenderMessage* message = memoryRenderer.allocMessage();
    message->type = type;
    message->row = row;
    message->value = nationalOption;
    message->pts = pts;
    message->delay = 0;
    // The text is first filled with spaces so that short codes are padded, and codes longer than
    // renderColumns are cut off.
    std::memset(message->text, ' ', renderColumns);
    std::memcpy(message->text, codes.data(), std::min<size_t>(codes.size(), renderColumns));
    memoryRenderer.postMessage(message);
}

bool MemoryScreen::blank() const {
    return std::all_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p == 0; });
}

} // namespace testing_support
