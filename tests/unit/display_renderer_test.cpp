#include "display/renderer.h"

#include "config/settings.h"
#include "display/font_loader.h"
#include "display/screen_rows.h"
#include "support/display_fixture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

const std::string boxedH = "\x0b"
                           "H"; // column 1 shows H, column 0 the Start Box
const std::string yellowBox = "\x03\x0b"
                              "H"; // yellow, then H in column 2

class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override { screen.screen().setColour(-1); }
    // The first line a cell paints: its leftmost pixel holds the background from there on.
    int firstPaintedLine(int x) {
        screen.settle();
        for (int line = 0; line < screen.height; ++line)
            if (screen.at(x, line) != 0)
                return line;
        return -1;
    }
    MemoryScreen screen;
};

} // namespace

TEST_F(RendererTest, RowsAndColumnsStandWhereTheGeometrySays) {
    // 720 x 576, cell width 15: column 0 at x 75, row r at 576 * r / 25 + offset + 1, k = 12.
    struct Case {
        int offsetIndex, row, column, x, line;
    } cases[] = {
        {5, 0, 0, 75, 1},
        {5, 1, 0, 75, 24},
        {5, 19, 38, 645, 438},
        {6, 0, 0, 75, 13},
        {4, 3, 0, 75, 58},
        {3, 10, 3, 120, 207},
        {0, 2, 0, 75, 0}, // line -13: drawn from its
                          // 14th line on
        {1, 23, 0, 75, 482},
    };
    for (const Case& c : cases) {
        std::fill(screen.pixels.begin(), screen.pixels.end(), 0);
        screen.screen().setYOffset(c.offsetIndex);
        screen.postRow(DrawRowAtPts, c.row, std::string(c.column, ' ') + boxedH);
        int x = c.x - 15; // the Start Box cell, one column to the left, is not drawn
        EXPECT_EQ(firstPaintedLine(x), -1) << c.row;
        EXPECT_EQ(firstPaintedLine(c.x + 15 - 1), -1) << "H is in the next column";
        EXPECT_EQ(firstPaintedLine(c.x + 15), c.line) << c.offsetIndex << " row " << c.row;
        screen.screen().clearRow(c.row);
    }
}

TEST_F(RendererTest, RowsPushedWhollyAboveTheTopAreNotDrawn) {
    screen.screen().setYOffset(0); // 60 lines up
    screen.postRow(DrawRowAtPts, 0, boxedH);
    screen.postRow(DrawRowAtPts, 1, boxedH);
    screen.settle();
    EXPECT_TRUE(screen.blank());
}

TEST_F(RendererTest, ChangingTheOffsetClearsRowsAtTheOldPlaceAndTheSameOffsetDoesNothing) {
    screen.postRow(DrawRowAtPts, 4, boxedH);
    screen.settle();
    screen.screen().setYOffset(5);
    EXPECT_EQ(trimmed(screen.rows()[4].text), "H");
    screen.screen().setYOffset(6);
    EXPECT_TRUE(screen.blank());
    EXPECT_EQ(screen.screen().rowState(4), RowClear);
    screen.screen().setYOffset(99); // clamped to the last entry: still 6, nothing to clear
    EXPECT_EQ(screen.screen().offsetLines(), 12);
}

TEST_F(RendererTest, ColourWordsGiveForegroundBackgroundAndOutline) {
    // Teletext colours follow the row's attributes on black; the others are the word's own.
    struct Case {
        int word, foreground, background;
    } cases[] = {{-1, 6, 1},         {0x108, 8, 1},  {0x5008, 8, 0x50}, {0x5001, 1, 0x50},
                 {0x801, 1, 8},      {0x8, 8, 0},    {0x6, 6, 0},       {0x10008, 8, 0},
                 {0x15008, 8, 0x50}, {0x10006, 6, 0}};
    for (const Case& c : cases) {
        std::fill(screen.pixels.begin(), screen.pixels.end(), 0);
        screen.screen().setColour(c.word);
        screen.postRow(DrawRowAtPts, 10, yellowBox);
        ScreenRow row = screen.rows()[10];
        EXPECT_EQ(trimmed(row.text), "H") << std::hex << c.word;
        EXPECT_EQ(row.foreground, c.foreground) << std::hex << c.word;
        int x = 75 + 2 * 15, top = 576 * 10 / 25 + 1;
        EXPECT_EQ(screen.at(x, top), c.background) << std::hex << c.word;
        screen.screen().clearRow(10);
    }
}

TEST_F(RendererTest, OutlineBlackensTheFourNeighboursOfEveryGlyphPixel) {
    screen.screen().setColour(0x10008); // white on transparent with an outline
    screen.postRow(DrawRowAtPts, 10, boxedH);
    screen.settle();
    const uint16_t* rows = glyphRows('H');
    int x0 = 75 + 15, y0 = 576 * 10 / 25 + 1;
    auto ink = [rows](int j, int i) {
        return j >= 0 && j < 24 && i >= 0 && ((rows[j] >> (18 - i)) & 1);
    };
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 15; ++i) {
            int expected = ink(j, i)                                                          ? 8
                           : ink(j, i - 1) || ink(j, i + 1) || ink(j - 1, i) || ink(j + 1, i) ? 1
                                                                                              : 0;
            ASSERT_EQ(screen.at(x0 + i, y0 + j), expected) << "line " << j << " pixel " << i;
        }
}

TEST_F(RendererTest, DoubleHeightCellsAreFortyEightLinesOfTheTallGlyphs) {
    screen.postRow(DrawRowAtPts, 5,
                   "\x0d\x0b"
                   "Hello\x0a"
                   "after");
    ScreenRow row = screen.rows()[5];
    EXPECT_EQ(row.text.substr(0, 8), "  Hello ");
    EXPECT_TRUE(row.doubleHeight);
    int top = 576 * 5 / 25 + 1;
    for (int column : {0, 1, 8})
        EXPECT_EQ(screen.at(75 + column * 15, top), 0) << "unboxed column " << column;
    // The End Box cell is a boxed space: background down to its 48th line.
    EXPECT_EQ(screen.at(75 + 7 * 15, top + 47), 1);
    EXPECT_EQ(screen.at(75 + 7 * 15, top + 48), 0);
    EXPECT_EQ(screen.screen().rowState(5), RowDouble);
    // A double-height row is cleared over all 48 lines.
    screen.screen().clearRow(5);
    EXPECT_TRUE(screen.blank());
}

TEST_F(RendererTest, ARowWithoutStartBoxAddsToTheOldOneAndANewBoxedRowReplacesIt) {
    screen.postRow(DrawRowAtPts, 8,
                   "\x0b"
                   "Old text");
    screen.postRow(DrawRowAtPts, 8, "no box here");
    EXPECT_EQ(trimmed(screen.rows()[8].text), "Old text");
    screen.postRow(DrawRowAtPts, 8,
                   std::string(12, ' ') + "\x0b"
                                          "New");
    EXPECT_EQ(trimmed(screen.rows()[8].text), "New");
}

TEST_F(RendererTest, AMenuOverAProbeWithholdsRowsAndTheNextDrawClearsFirst) {
    screen.postRow(DrawRowAtPts, 2,
                   "\x0b"
                   "Before");
    screen.settle();
    screen.at(350, 150) = 5; // a menu paints the second probe
    screen.postRow(DrawRowAtPts, 2,
                   "\x0b"
                   "Hidden");
    screen.postRow(DrawRowAtPts, 3,
                   "\x0b"
                   "Hidden");
    screen.postRow(EraseAtPts, 0, "");
    screen.settle();
    EXPECT_EQ(screen.screen().rowState(2), RowWithheld);
    EXPECT_EQ(screen.screen().rowState(3), RowWithheld);
    EXPECT_EQ(trimmed(screen.rows()[2].text), "Before")
        << "nothing is drawn or cleared over a menu";
    EXPECT_EQ(trimmed(screen.rows()[3].text), "");

    screen.at(350, 150) = 0; // the menu has gone
    screen.postRow(DrawRowAtPts, 2, "no box, drawn after a clear");
    screen.settle();
    EXPECT_EQ(trimmed(screen.rows()[2].text), "");
    EXPECT_EQ(screen.screen().rowState(2), RowClear);
}

// The daemon ends, or the rows move, while a menu covers the probes (the settings dialog's Stop
// and Change buttons): the clear cannot wait for the menu to go, so every pixel of the rows that
// is still what they drew is cleared, and the menu, which here even repeats some of the rows'
// own pixels in its text, is left as the host painted it.
TEST(RendererUnderAMenu, RowsAreTakenBackWithoutTouchingTheMenuWhenTheDaemonEndsOrTheRowsMove) {
    struct Case {
        const char* what;
        void (*clearForGood)(Renderer&);
    } cases[] = {
        {"shut down", [](Renderer& r) { r.shutDown(); }},
        {"offset changed", [](Renderer& r) { r.setYOffset(6); }},
    };
    // Over the probe at (350, 150) and the middle of rows 2 and 9; row 20 is wholly outside.
    const int menuLeft = 200, menuRight = 500, menuTop = 40, menuBottom = 260;
    auto inMenu = [&](int x, int line) {
        return x >= menuLeft && x < menuRight && line >= menuTop && line < menuBottom;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryScreen memory;
        memory.screen().setColour(-1);
        memory.postRow(DrawRowAtPts, 2, "\x0bThe rows of the daemon\x0a");
        memory.postRow(DrawRowAtPts, 9, "\x0d\x0bstay under menus\x0a");
        memory.postRow(DrawRowAtPts, 20, "\x0band beside them\x0a");
        memory.settle();
        std::vector<uint8_t> drawn = memory.pixels;
        for (int line = menuTop; line < menuBottom; ++line)
            for (int x = menuLeft; x < menuRight; ++x)
                // The menu's body, and a stretch of its text that is just what a row drew there.
                memory.at(x, line) = x >= 300 && x < 340 ? drawn[line * 720 + x] : 12;
        std::vector<uint8_t> menu = memory.pixels;
        memory.postRow(EraseAtPts, 0, ""); // withheld under the menu
        memory.settle();
        c.clearForGood(memory.screen());
        for (int line = 0; line < memory.height; ++line)
            for (int x = 0; x < memory.width; ++x)
                ASSERT_EQ(memory.at(x, line), inMenu(x, line) ? menu[line * 720 + x] : 0)
                    << "x " << x << " line " << line;
    }
}

TEST_F(RendererTest, WithoutAvoidFramesRowsGoOverMenusButClearScreenStillLooks) {
    screen.options.avoidFrames = 0;
    screen.postRow(DrawRowAtPts, 12,
                   "\x0b"
                   "Before");
    screen.settle();
    screen.at(180, 105) = 7;
    RenderMessage* clear = screen.screen().allocMessage();
    clear->type = ClearScreen;
    screen.screen().postMessage(clear);
    EXPECT_EQ(trimmed(screen.rows()[12].text), "Before");
    screen.postRow(DrawRowAtPts, 13,
                   "\x0b"
                   "Over");
    EXPECT_EQ(trimmed(screen.rows()[13].text), "Over");
}

TEST_F(RendererTest, RowsStopAboveLine570) {
    screen.postRow(DrawRowAtPts, 23,
                   "\x0d\x0b"
                   "Low");
    screen.settle();
    int x = 75 + 2 * 15;
    EXPECT_EQ(screen.at(x, 569), 1);
    EXPECT_EQ(screen.at(x, 570), 0);
}

TEST_F(RendererTest, PinnedRowsSurviveEraseAndRowsUntilReleased) {
    screen.postRow(DrawRowPinned, 6,
                   "\x0b"
                   "Pinned");
    screen.postRow(EraseAtPts, 0, "");
    screen.postRow(DrawRowAtPts, 6,
                   "\x0b"
                   "Subtitle");
    EXPECT_EQ(trimmed(screen.rows()[6].text), "Pinned");
    EXPECT_EQ(screen.screen().rowState(6), RowPinned);
    screen.screen().releaseRow(6, 1);
    screen.screen().clearRow(6);
    EXPECT_TRUE(screen.blank());
    EXPECT_EQ(screen.screen().rowState(6), RowClear);
}

TEST_F(RendererTest, ShutDownClearsEveryRowPinnedOnesIncludedAndDrawsNothingAfterwards) {
    screen.postRow(DrawRowPinned, 3,
                   "\x0b"
                   "Banner");
    screen.postRow(DrawRowAtPts, 20,
                   "\x0d\x0b"
                   "Subtitle");
    screen.settle();
    screen.screen().shutDown();
    EXPECT_TRUE(screen.blank());
    screen.postRow(DrawRowAtPts, 20,
                   "\x0b"
                   "Late");
    screen.settle();
    EXPECT_TRUE(screen.blank());
}

TEST_F(RendererTest, WideCellsAreClippedAtTheRightEdge) {
    screen.options.charWidth = 18; // the 40 columns end at x 738 on a 720-pixel line
    screen.postRow(DrawRowAtPts, 4,
                   std::string(37, ' ') + "\x0b"
                                          "##");
    screen.settle();
    int top = 576 * 4 / 25 + 1;
    for (int j = 0; j < 25; ++j)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(screen.at(x, top + j), 0) << "line " << top + j << " x " << x;
    EXPECT_EQ(screen.at(719, top), 1);
}

TEST_F(RendererTest, RecordsWithRowsOutOfRangeAreDropped) {
    for (int row : {-1, 24, 1000, -100000})
        screen.postRow(DrawRowAtPts, row,
                       "\x0b"
                       "Bad");
    screen.postRow(DrawRowPinned, 77,
                   "\x0b"
                   "Bad");
    screen.screen().clearRow(-5);
    screen.screen().releaseRow(99, 1);
    screen.settle();
    EXPECT_TRUE(screen.blank());
}

TEST(RendererScreens, SmallAndOddScreensAreDrawnWithoutWritingOutsideThem) {
    // Exact-size buffers: any pixel outside would be caught by the address sanitizer.
    for (auto size :
         {std::pair{320, 240}, std::pair{100, 50}, std::pair{720, 300}, std::pair{1, 1}}) {
        MemoryScreen screen(size.first, size.second);
        screen.screen().setColour(0x10008);
        for (int row = 0; row < 24; ++row)
            screen.postRow(DrawRowAtPts, row, "\x0d\x0b" + std::string(38, 'W'));
        screen.postRow(EraseAtPts, 0, "");
        RenderMessage* clear = screen.screen().allocMessage();
        clear->type = ClearScreen;
        screen.screen().postMessage(clear);
        screen.settle();
        EXPECT_TRUE(screen.blank()) << size.first << "x" << size.second;
    }
}

TEST(RendererWithoutFramebuffer, IsInertAndReleasesEveryCommand) {
    TraceCapture trace;
    Settings options;
    Renderer inert(options); // the temporary root has no framebuffer
    EXPECT_FALSE(inert.hasScreen());
    EXPECT_NE(trace.text().find("Cannot open framebuffer, "), std::string::npos) << trace.text();
    for (int type : {int{ClearScreen}, int{DrawRowPinned}, int{EraseAtPts}, int{DrawRowAtPts},
                     int{PlaceG2Char}, int{SetLanguage}, 2, 9, 42, -3}) {
        RenderMessage* message = inert.allocMessage();
        message->type = type;
        message->row = 3;
        message->pts = 0;
        message->delay = 0;
        inert.postMessage(message);
    }
    inert.shutDown();
}

TEST(ImmediateRenderer, CarriesEachCommandOutWhenPostedWhateverItsTimeStamp) {
    // Memory that ends within row 2's cells: the rows below are not drawn (an exact-size buffer
    // catches a pixel written past it under the address sanitizer).
    const size_t length = 720 * 70 + 100;
    std::unique_ptr<uint8_t[]> memory(new uint8_t[length]());
    Settings options;
    Renderer screen(options, memory.get(), 720, 576, ScreenObserver{}, length);
    screen.setColour(-1);
    for (int row : {1, 2, 20}) {
        RenderMessage* message = screen.allocMessage();
        message->type = DrawRowAtPts;
        message->row = row;
        message->pts = uint64_t{1} << 32; // far ahead of any clock
        message->value = 0;
        std::memset(message->text, ' ', renderColumns);
        std::memcpy(message->text, "\x0bNow", 4);
        screen.postMessage(message);
    }
    EXPECT_EQ(screen.commandsInFlight(), 0);
    std::vector<uint8_t> whole(memory.get(), memory.get() + length);
    whole.resize(720 * 576, 0);
    EXPECT_EQ(trimmed(readScreenRows(whole.data(), 720, 576, 0, 15)[1].text), "Now");
    // Row 2 (lines 47 to 70) is drawn down to the last whole line of the memory, line 69 (the
    // background of its boxed cell in column 1); the part of line 70 in the memory stays as is.
    EXPECT_EQ(memory[720 * 69 + 90], 1);
    EXPECT_EQ(memory[720 * 70 + 90], 0);
    screen.shutDown();
}

// The termination ends the renderer while the PMT watch thread may be showing a fatal condition
// through it (a refused web-interface login): the row is shown before the renderer goes, or not
// at all, and never drawn through a renderer that is being freed.
TEST(RendererLifetime, EndingItWaitsForAThreadShowingARowThroughIt) {
    std::vector<uint8_t> pixels(720 * 576);
    Settings options;
    for (int round = 0; round < 20; ++round) {
        renderer = new Renderer(options, pixels.data(), 720, 576);
        std::atomic<bool> shown{false}, ended{false};
        std::thread reporter([&] {
            while (!ended)
                if (showPinnedRow(fatalRow, "\x0bSUB ERR"))
                    shown = true;
        });
        waitUntil([&] { return shown.load(); });
        endRenderer();
        ended = true;
        reporter.join();
        EXPECT_EQ(renderer.load(), nullptr);
    }
}
