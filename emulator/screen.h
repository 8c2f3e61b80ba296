#pragma once
// The on-screen display: 720 x 576 pixels of one byte, indices into the GUI host's palette. The
// memory is a file in the root ("<root>/.emu/framebuffer") mapped shared by the emulator, by the
// daemon (its descriptor is handed over by the framebuffer device) and by tests, so every
// writer's pixels are seen by the others at once.
//
// Within the emulator the GUI host draws into it from its own thread: every reader and writer in
// this process takes lock() (the daemon, a process of its own, needs no lock).
//
// The emulator watches it every few milliseconds and reports each change with the clock: the
// changed line range, and the daemon's display rows it touches at their default position (row r
// occupies lines 576 * r / 25 + 1 to 576 * r / 25 + 48).

#include "picture/screen_picture.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

class Screen {
  public:
    static constexpr int width = picture::screenWidth;
    static constexpr int height = picture::screenHeight;
    static constexpr size_t bytes = static_cast<size_t>(width) * height;

    ~Screen();
    bool create(const std::string& path, std::string& error);
    uint8_t* pixels() { return memory; }
    std::mutex& lock() { return memoryLock; }
    // The whole screen as it is now.
    std::vector<uint8_t> copy();
    int memoryDescriptor() const { return descriptor; }

    // Compares the screen with the last look and logs what changed; true when something did.
    bool look();

    // A host menu: a window with a title bar and a list, painted the way the GUI host paints,
    // over whatever is there; removing it leaves the area transparent.
    void paintMenu(int x, int y, int w, int h, const std::string& title);
    bool removeMenu();

  private:
    void fill(int x, int y, int w, int h, uint8_t index);
    void text(int x, int y, const std::string& line, uint8_t index);

    uint8_t* memory = nullptr;
    std::mutex memoryLock;
    int descriptor = -1;
    std::vector<uint8_t> lastSeen;
    struct Area {
        int x, y, w, h;
    };
    std::vector<Area> menus;
};

// The display row range [first, last] that lines [top, bottom] touch; false when none.
bool rowsTouched(int top, int bottom, int& first, int& last);

} // namespace emulator
