#pragma once
// A picture in memory with the daemon's renderer drawing into it, under options of its own.

#include "config/settings.h"
#include "display/decoding_context.h"
#include "display/renderer.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"
#include "support/trace_capture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class MemoryScreen {
  public:
    // Without a clock of its own, the renderer keeps time by a demultiplexer's once a clock
    // source is set.
    explicit MemoryScreen(int width = 720, int height = 576, StcClock clock = nullptr);
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    Renderer& screen() { return memoryRenderer; }
    // For a page decoder or a session that draws here with these options.
    DecodingContext context() { return {memoryRenderer, options}; }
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
    // What the renderer reads as it draws: a test changes it as a re-read configuration would.
    Settings options;

  private:
    Renderer memoryRenderer;
};

// Options of its own and a renderer without a screen that carries each command out at once: for
// a page decoder or a PES reader whose drawing a test does not look at.
struct BlindContext {
    Settings options;
    Renderer screen{options, nullptr, 0, 0, ScreenObserver{}};
    DecodingContext context() { return {screen, options}; }
};

} // namespace testing_support
