#include "display/screen_rows.h"

#include "display/renderer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Held while another thread hands the renderer something and while the termination ends it: the
// PMT watch thread may report a fatal condition on screen at any moment, and its row is either
// handed over before the renderer goes or finds none.
std::mutex handOver;

} // namespace

namespace {

void fillPinnedRow(RenderMessage& message, int row, const char* text) {
    message.type = DrawRowPinned;
    message.row = row;
    message.value = 2; // the daemon's own rows use the Swedish/Finnish set, as the page would
    size_t length = std::min(std::strlen(text), static_cast<size_t>(renderColumns));
    std::memset(message.text, ' ', renderColumns);
    std::memcpy(message.text, text, length);
}

} // namespace

bool showPinnedRow(int row, const char* text) {
    std::lock_guard<std::mutex> hold(handOver);
    Renderer* screen = renderer;
    if (!screen)
        return false;
    RenderMessage* message = screen->allocMessage();
    fillPinnedRow(*message, row, text);
    screen->postMessage(message);
    return true;
}

void showRowAfterFault(int row, const char* text) {
    if (Renderer* screen = renderer) {
        RenderMessage message{};
        fillPinnedRow(message, row, text);
        screen->showRowAfterFault(message);
    }
}

void removePinnedRow(int row) {
    std::lock_guard<std::mutex> hold(handOver);
    if (Renderer* screen = renderer) {
        screen->releaseRow(row, 1);
        screen->clearRow(row);
    }
}

void setScreenColour(int colourWord) {
    std::lock_guard<std::mutex> hold(handOver);
    if (Renderer* screen = renderer)
        screen->setColour(colourWord);
}

void setScreenYOffset(int index) {
    std::lock_guard<std::mutex> hold(handOver);
    if (Renderer* screen = renderer)
        screen->setYOffset(index);
}

void endRenderer() {
    Renderer* screen;
    {
        std::lock_guard<std::mutex> hold(handOver);
        screen = renderer.exchange(nullptr);
    }
    if (screen) {
        screen->shutDown();
        delete screen;
    }
}
