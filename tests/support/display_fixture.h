#pragma once
// A picture in memory with the daemon's renderer drawing into it.

#include "display/renderer.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"
#include "support/trace_capture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Installed as the daemon's renderer for its lifetime, so that the page decoder posts to it.
class MemoryScreen {
  public:
    explicit MemoryScreen(int width = 720, int height = 576, StcClock clock = readStc);
    ~MemoryScreen();
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    Renderer& screen() { return *renderer; }
    uint8_t& at(int x, int line) { return pixels[static_cast<size_t>(width) * line + x]; }
    // Waits until every command posted so far has been carried out by the delay thread.
    void settle();
    // The display rows as text, read with the current offset and cell width.
    std::vector<ScreenRow> rows();
    // Posts a row command with the given codes (padded with spaces to 40).
    void postRow(int type, int row, const std::string& codes, int nationalOption = 0,
                 uint64_t pts = 0);
    bool blank() const;

    const int width, height;
    // Exactly the screen's size on the heap, so that a stray pixel is caught.
    std::vector<uint8_t> pixels;

  private:
    Renderer* previous;
    Renderer* renderer;
};

} // namespace testing_support
