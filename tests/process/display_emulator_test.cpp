// The renderer on the receiver emulator: its framebuffer, its clock, and the daemon's banner.

#include "config/settings.h"
#include "display/presentation_queue.h"
#include "display/renderer.h"
#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// The emulator's screen is 720 by 576 pixels; the tests read it as one byte per pixel, so the
// whole screen spans 720 × 576 = 414720 bytes.
constexpr int screenWidth = 720, screenHeight = 576;

// The emulator's screen memory, as its file in the root shows it.
class EmulatorScreen {
  public:
    // Maps the emulator's screen file read-only and shared, so every later read sees what the
    // emulator draws after the mapping was made. The descriptor can be closed at once because the
    // mapping outlives it. If the open or the map fails, pixels stays null, and each test checks
    // for that before reading.
    explicit EmulatorScreen(const ReceiverRoot& root) {
        int fd = open(root.path("/.emu/framebuffer").c_str(), O_RDONLY);
        if (fd >= 0) {
            void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            pixels = base == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(base);
            close(fd);
        }
    }
    ~EmulatorScreen() {
        if (pixels)
            munmap(const_cast<uint8_t*>(pixels), size);
    }
    // Decodes the whole mapped screen into text rows on every call and returns row r trimmed.
    // Because nothing is cached, it can serve as a polling probe inside waitUntil.
    std::string row(int r) const {
        return trimmed(readScreenRows(pixels, screenWidth, screenHeight, 0, 15)[r].text);
    }
    const uint8_t* pixels = nullptr;

  private:
    static constexpr size_t size = static_cast<size_t>(screenWidth) * screenHeight;
};

// The && chain waits for the framebuffer device, then the demultiplexer, then the screen file, and
// stops at the first one that fails to appear. All three must exist before anything opens them.
bool emulatorReady(const ReceiverRoot& root) {
    return root.waitForFile("/dev/fb/0") && root.waitForFile("/dev/dvb/card0/demux0") &&
           root.waitForFile("/.emu/framebuffer");
}

} // namespace

TEST(DisplayOnEmulator, RowsAreDrawnWhenTheEmulatorsClockReachesTheirTimeStamp) {
    ReceiverRoot root;
    root.start("quilp_emu", {"--root", root.folder(), "--channel", dataPath("fr-teletext-889.ts")});
    ASSERT_TRUE(emulatorReady(root));
    // The variable is set before the demultiplexer is opened through the platform seam and is
    // removed at the end, so it does not leak into later tests.
    setenv("QUILP_ROOT", root.folder().c_str(), 1);
    int demux = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_GE(demux, 0);
    Settings options;
    auto clockNow = [&] { return readStc(demux, options.dvbApi); };
    // No time stamp is computed until readStc has given a non-zero value, so "one second ahead" is
    // counted from a real clock reading.
    ASSERT_TRUE(waitUntil([&] { return clockNow() != 0; }));
    {
        Renderer screen(options);
        screen.setClockSource(demux);
        ASSERT_TRUE(screen.hasScreen());
        screen.setColour(-1);
        EmulatorScreen picture(root);
        ASSERT_NE(picture.pixels, nullptr);
        // The text is first padded with spaces to renderColumns and then overwritten from its
        // start with the given bytes, so text must not be longer than renderColumns. value and
        // delay are zeroed, so only pts decides when the row is drawn.
        auto post = [&screen](int row, const char* text, uint64_t pts) {
            RenderMessage* message = screen.allocMessage();
            message->type = DrawRowAtPts;
            message->row = row;
            message->value = 0;
            message->delay = 0;
            message->pts = pts;
            std::memset(message->text, ' ', renderColumns);
            std::memcpy(message->text, text, std::strlen(text));
            screen.postMessage(message);
        };

        // The clock runs at 90 kHz, so 90000 ticks is one second.
        uint64_t due = clockNow() + 90'000; // one second ahead
        post(10,
             "\x0b"
             "On time",
             due);
        ASSERT_TRUE(
            waitUntil([&] { return picture.row(10) == "On time"; }, std::chrono::seconds(5)));
        uint64_t shownAt = clockNow();
        // At 90 ticks per millisecond, 13500 ticks is 150 ms and 45000 is 500 ms. The row may
        // therefore appear from 150 ms before its stamp up to half a second after it.
        EXPECT_GE(shownAt + 13'500, due) << "at most 150 ms early";
        EXPECT_LE(shownAt, due + 45'000) << "and not late";

        uint64_t now = clockNow();
        post(12,
             "\x0b"
             "Far ahead",
             now + 20 * 90'000);
        ASSERT_TRUE(
            waitUntil([&] { return picture.row(12) == "Far ahead"; }, std::chrono::seconds(5)));
        // 20 × 90000 = 1800000 ticks ahead, yet the row must appear within 5 s (450000 ticks). A
        // stamp that far ahead is drawn at once and not waited for.
        EXPECT_LT(clockNow() - now, 5u * 90'000) << "a time stamp 20 s ahead is shown at once";
        // Shutting down inside the block stops the renderer before the demultiplexer handle it
        // reads its clock from is closed below.
        screen.shutDown();
    }
    platform::demuxClose(demux);
    unsetenv("QUILP_ROOT");
}

TEST(DisplayOnEmulator, AFreshDaemonShowsItsBannerInRowThreeForTwelveSeconds) {
    ReceiverRoot root;
    // No subtitle page in these languages, so the banner is all the daemon draws.
    root.writeFile("/var/etc/quilp_text.cfg", "language: deu\nlanguage2: deu\n");
    root.start("quilp_emu", {"--root", root.folder(), "--channel", dataPath("fr-teletext-889.ts"),
                             "--", "quilp_text"});
    ASSERT_TRUE(emulatorReady(root));
    EmulatorScreen picture(root);
    ASSERT_NE(picture.pixels, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picture.row(3) == "quilp_text version 0.42"; }));
    auto shown = std::chrono::steady_clock::now();
    // The banner must leave row 3 within 20 s. The time from first seeing it to its going must
    // fall between 10 and 14 s.
    EXPECT_TRUE(waitUntil([&] { return picture.row(3).empty(); }, std::chrono::seconds(20)));
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - shown);
    EXPECT_GE(seconds.count(), 10);
    EXPECT_LE(seconds.count(), 14);
    // Every one of the 414720 bytes must be 0 after the banner goes, so nothing else is left on
    // the screen.
    const uint8_t* end = picture.pixels + screenWidth * screenHeight;
    EXPECT_TRUE(std::all_of(picture.pixels, end, [](uint8_t p) { return p == 0; }));
}
