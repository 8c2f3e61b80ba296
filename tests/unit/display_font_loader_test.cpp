/*
 * Checks the shapes of the built-in glyph tables and their bounds-checked lookups, then the raster
 * font loader. FontFile builds a font file in memory, FontFileTest writes it into a private
 * receiver tree, and loadFontFile turns it into a normal or tall table or refuses it with a trace
 * on the serial console. FontLoader keeps tables of its own and installs a loaded one by its kind.
 * Its thread waits for settings.loaded before loading settings.fontFile, and the last test swaps a
 * table in while another thread reads.
 */
#include "display/font_loader.h"

#include "config/settings.h"
#include "support/receiver_root.h"
#include "trace/tracer.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

// Ink of a glyph's rows as a set of row numbers and the union of its words.
struct Extent {
    // top and bottom stay -1 for a glyph with no ink at all.
    int top = -1, bottom = -1;
    uint16_t columns = 0;
};

Extent extentOf(const uint16_t* rows) {
    // Walks normalGlyphHeight rows: top is the first row with any bit set, bottom is the last, and
    // columns ORs every row so a stray pixel anywhere shows.
    Extent e;
    for (int r = 0; r < normalGlyphHeight; ++r) {
        if (!rows[r])
            continue;
        if (e.top < 0)
            e.top = r;
        e.bottom = r;
        e.columns |= rows[r];
    }
    return e;
}

const uint16_t* builtIn(int glyph) {
    // Glyphs lie back to back, normalGlyphHeight words each, indexed by glyph number.
    return builtInNormalGlyphs.words + glyph * normalGlyphHeight;
}

constexpr uint16_t letterColumns = 0xFFE0; // bits 15..5: 11 pixels

} // namespace

TEST(BuiltInFont, LettersAndDigitsKeepTheirRowsAndWidth) {
    struct Group {
        const char* glyphs;
        int top, bottom;
    };
    // Capitals, digits and ascending lower case fill rows 3 to 16, x-height letters start at row
    // 7, and descenders reach row 20.
    const Group groups[] = {
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789bdhkl", 3, 16},
        {"acemnorsuvwxz", 7, 16},
        {"gpqy", 7, 20},
    };
    for (const Group& group : groups)
        for (const char* c = group.glyphs; *c; ++c) {
            Extent e = extentOf(builtIn(*c));
            EXPECT_EQ(e.top, group.top) << *c;
            EXPECT_EQ(e.bottom, group.bottom) << *c;
            // Any bit outside letterColumns is a pixel beyond the 11-pixel letter width.
            EXPECT_EQ(e.columns & ~letterColumns, 0) << *c << " is wider than 11 pixels";
        }
    // The capitals with their accents of 0..4 begin above the capital height.
    for (int glyph = 0; glyph <= 4; ++glyph) {
        Extent e = extentOf(builtIn(glyph));
        EXPECT_LE(e.top, 2) << glyph;
        EXPECT_EQ(e.bottom, 16) << glyph;
    }
}

TEST(BuiltInFont, MarksStayClearOfTheLettersTheyAreLaidOver) {
    // Above: nothing on or under the lower-case letter area and a row of space above it.
    // Below: nothing above the descender area.
    const int above[] = {129, 130, 131, 132, 133, 134, 135, 136, 138, 141, 143};
    const int below[] = {137, 139, 140, 142};
    for (int mark : above) {
        Extent e = extentOf(builtIn(mark));
        // A top of -1 would mean the mark has no ink.
        EXPECT_GE(e.top, 0) << mark << " is empty";
        EXPECT_LE(e.bottom, 5) << mark;
    }
    for (int mark : below) {
        Extent e = extentOf(builtIn(mark));
        EXPECT_GE(e.top, 17) << mark;
        EXPECT_LE(e.bottom, 21) << mark;
    }
    // Glyphs 27 to 31 are row-for-row copies of 139 to 143 (27 + 112 = 139).
    for (int copy = 27; copy <= 31; ++copy)
        for (int r = 0; r < normalGlyphHeight; ++r)
            EXPECT_EQ(builtIn(copy)[r], builtIn(copy + 112)[r]) << copy << " row " << r;
}

TEST(BuiltInFont, BlanksBlockAndEmptyRows) {
    for (int blank : {glyphSpace, glyphBlank, glyphSecondBlank})
        EXPECT_EQ(extentOf(builtIn(blank)).top, -1) << blank;
    for (int r = 0; r < normalGlyphHeight; ++r)
        EXPECT_EQ(builtIn(glyphFullBlock)[r], r >= 1 && r <= 16 ? 0xFFF8 : 0) << "row " << r;
    for (int g = 0; g < glyphCount; ++g) {
        // Rows 22 and 23 are empty in every glyph.
        EXPECT_EQ(builtIn(g)[22] | builtIn(g)[23], 0) << g;
        EXPECT_EQ(extentOf(builtIn(g)).columns & 3, 0) << g; // bits 1, 0 are off the cell
    }
}

TEST(BuiltInFont, DoubleHeightRepeatsEveryRow) {
    // Tall row r is normal row r / 2, so tall rows 0 and 1 both repeat normal row 0.
    for (int g = 0; g < glyphCount; ++g)
        for (int r = 0; r < tallGlyphHeight; ++r)
            ASSERT_EQ(builtInTallGlyphs.words[g * tallGlyphHeight + r], builtIn(g)[r / 2])
                << g << " row " << r;
}

TEST(GlyphTables, IndicesOutsideTheFontShowTheSpace) {
    EXPECT_EQ(glyphRows(65), builtIn(65));
    EXPECT_EQ(tallGlyphRows(65), builtInTallGlyphs.words + 65 * tallGlyphHeight);
    // Negative indices and those at or past glyphCount fall back to the space glyph's rows.
    for (int index : {-1, glyphCount, 1000, -100000}) {
        EXPECT_EQ(glyphRows(index), glyphRows(glyphSpace)) << index;
        EXPECT_EQ(tallGlyphRows(index), tallGlyphRows(glyphSpace)) << index;
    }
}

namespace {

// A raster font file in the layout the loader reads, with every field it ignores filled in so
// that a loader looking at them shows.
struct FontFile {
    // The defaults describe a valid 20-row file of glyphCount glyphs whose bitmaps start right
    // after a 118-byte header.
    int height = 20;
    int glyphs = glyphCount;
    int offset = 118;
    uint8_t versionLow = 0x00, versionHigh = 0x02;
    uint8_t type = 0;

    // Each glyph row is two bytes. left always has bits 7 and 6 set, which the loader must drop,
    // and both bytes vary with glyph and row so a misplaced byte shows.
    static uint8_t left(int g, int r) { return static_cast<uint8_t>(0xC0 | (g + r)); }
    static uint8_t right(int g, int r) { return static_cast<uint8_t>(g * 7 + r * 3 + 1); }

    std::string bytes() const {
        // The header is zero-filled up to offset, so offset also sets where the bitmaps begin.
        std::string file(offset, '\0');
        file[0] = static_cast<char>(versionLow);
        file[1] = static_cast<char>(versionHigh);
        file[66] = static_cast<char>(type);
        file[88] = static_cast<char>(height);
        // With this nonzero high byte, a loader reading the height as 16 bits would see 276 rather
        // than 20.
        file[89] = 1; // high byte of the height
        file[113] = static_cast<char>(offset & 0xFF);
        file[114] = static_cast<char>(offset >> 8);
        // With these set, a loader using all four offset bytes would place the bitmaps far past
        // the end of any file written here.
        file[115] = file[116] = '\x7F'; // high bytes of the offset
        // Each glyph is stored as all its rows' left bytes, then all its rows' right bytes.
        for (int g = 0; g < glyphs; ++g) {
            for (int r = 0; r < height; ++r)
                file += static_cast<char>(left(g, r));
            for (int r = 0; r < height; ++r)
                file += static_cast<char>(right(g, r));
        }
        return file;
    }
};

// The loader in a receiver tree of its own, with the daemon's trace on its serial console.
class FontFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // QUILP_ROOT is pointed at root's folder so the paths used here resolve inside it.
        setenv("QUILP_ROOT", root.folder().c_str(), 1);
        tracer.setSink(SinkSerial);
    }
    void TearDown() override {
        // settings is global, so its loaded flag and font file are reset for the tests that
        // follow.
        tracer.setSink(SinkNone);
        settings.loaded = 0;
        replaceString(settings.fontFile, nullptr);
        unsetenv("QUILP_ROOT");
    }
    std::unique_ptr<uint16_t[]> load(const char* path, int* isTall) {
        // The returned table is freed with delete[] when the pointer goes out of scope.
        return std::unique_ptr<uint16_t[]>(loadFontFile(path, isTall));
    }
    // Checks every glyph against the bytes FontFile wrote, with rows at or past the font's height
    // expected to be zero.
    void expectRowsOf(const uint16_t* table, int height, int rows) {
        for (int g = 0; g < glyphCount; ++g)
            for (int r = 0; r < rows; ++r) {
                // Columns 0 and 1 (bits 7, 6 of the left byte) fall off the word.
                uint16_t expected = r < height ? static_cast<uint16_t>(FontFile::left(g, r) << 10 |
                                                                       FontFile::right(g, r) << 2)
                                               : 0;
                ASSERT_EQ(table[g * rows + r], expected) << "glyph " << g << " row " << r;
            }
    }
    ReceiverRoot root;
};

} // namespace

TEST_F(FontFileTest, ATwentyRowFontBecomesANormalTable) {
    root.writeFile("/var/fonts/20.fnt", FontFile{}.bytes());
    int isTall = -1;
    auto table = load("/var/fonts/20.fnt", &isTall);
    ASSERT_TRUE(table);
    EXPECT_EQ(isTall, 0);
    expectRowsOf(table.get(), 20, normalGlyphHeight);
}

TEST_F(FontFileTest, AFortyRowFontBecomesATallTable) {
    FontFile file;
    file.height = 40;
    // Bitmaps start at byte 300, not right after the header, so the loader must follow the offset
    // field.
    file.offset = 300;
    root.writeFile("/var/fonts/40.fnt", file.bytes());
    int isTall = -1;
    auto table = load("/var/fonts/40.fnt", &isTall);
    ASSERT_TRUE(table);
    EXPECT_EQ(isTall, 1);
    expectRowsOf(table.get(), 40, tallGlyphHeight);
}

TEST_F(FontFileTest, UnusableFilesAreRefusedWithTheirTrace) {
    // Each case changes one field of an otherwise valid file.
    auto variant = [](auto change) {
        FontFile file;
        change(file);
        return file.bytes();
    };
    struct Case {
        const char* what;
        std::string content; // empty: a folder instead of a file
    };
    // "last glyph cut" is one byte short of a 118-byte header plus 145 glyphs of 40 bytes.
    // "bitmaps past the end" makes the file exactly 0xFFFF header bytes long, so its bitmaps would
    // start at its end.
    const Case cases[] = {
        {"version 3", variant([](FontFile& f) { f.versionHigh = 0x03; })},
        {"version 2.1", variant([](FontFile& f) { f.versionLow = 0x01; })},
        {"vector font", variant([](FontFile& f) { f.type = 1; })},
        {"no rows", variant([](FontFile& f) { f.height = 0; })},
        {"255 rows", variant([](FontFile& f) { f.height = 255; })},
        {"49 rows", variant([](FontFile& f) { f.height = 49; })},
        {"short header", FontFile{}.bytes().substr(0, 60)},
        {"100 glyphs", variant([](FontFile& f) { f.glyphs = 100; })},
        {"last glyph cut", FontFile{}.bytes().substr(0, 118 + 145 * 40 - 1)},
        {"bitmaps past the end", variant([](FontFile& f) {
             f.offset = 0xFFFF;
             f.glyphs = 0;
         })},
    };
    std::string expected;
    for (const Case& c : cases) {
        std::string path = std::string("/var/fonts/") + c.what;
        root.writeFile(path, c.content);
        int isTall = -1;
        EXPECT_FALSE(load(path.c_str(), &isTall)) << c.what;
        // isTall is set to 0 even when the file is refused.
        EXPECT_EQ(isTall, 0) << c.what;
        // Each refused file adds one trace line, in case order.
        expected += "QUILP_TEXT: The file  " + path + " is not correct\r\n";
    }
    EXPECT_EQ(root.serialConsole(), expected);
}

TEST_F(FontFileTest, AFileThatCannotBeReadIsNamedWithTheSystemError) {
    // Writing a file inside folder creates folder as a directory, so loading it fails as a
    // directory.
    root.writeFile("/var/fonts/folder/x", "");
    int isTall = -1;
    EXPECT_FALSE(load("/var/fonts/missing.fnt", &isTall));
    EXPECT_FALSE(load("/var/fonts/folder", &isTall));
    EXPECT_EQ(root.serialConsole(),
              "QUILP_TEXT: Cannot open the file /var/fonts/missing.fnt (No such file or "
              "directory)\r\n"
              "QUILP_TEXT: Cannot open the file /var/fonts/folder (Is a directory)\r\n");
}

TEST_F(FontFileTest, ALoadedTableReplacesOnlyItsOwnKind) {
    // This loader's tables start as the built-in ones and are separate from the global lookups.
    FontLoader loader;
    FontFile tall;
    tall.height = 40;
    root.writeFile("/n.fnt", FontFile{}.bytes());
    root.writeFile("/t.fnt", tall.bytes());
    int isTall = 0;

    uint16_t* normal = loadFontFile("/n.fnt", &isTall);
    // A 20-row table, with isTall 0, replaces only the normal glyphs.
    loader.install(normal, isTall);
    EXPECT_EQ(loader.normalRows(65), normal + 65 * normalGlyphHeight);
    // Double-height cells keep the doubled built-in glyphs.
    EXPECT_EQ(loader.tallRows(65), builtInTallGlyphs.words + 65 * tallGlyphHeight);

    uint16_t* tallTable = loadFontFile("/t.fnt", &isTall);
    loader.install(tallTable, isTall);
    EXPECT_EQ(loader.tallRows(65), tallTable + 65 * tallGlyphHeight);
    // Installing the tall table left the normal one in place.
    EXPECT_EQ(loader.normalRows(65), normal + 65 * normalGlyphHeight);
    // The global tables are untouched by another loader.
    EXPECT_EQ(glyphRows(65), builtIn(65));
}

TEST_F(FontFileTest, TheThreadWaitsForTheConfigurationThenInstallsTheFont) {
    FontFile tall;
    tall.height = 40;
    root.writeFile("/var/fonts/t.fnt", tall.bytes());
    replaceString(settings.fontFile, "/var/fonts/t.fnt");
    FontLoader loader;
    const uint16_t* builtInTall = loader.tallRows(0);
    loader.startThread();
    // Gives the thread time to load too early; it must still be waiting because settings.loaded is
    // 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(loader.tallRows(0), builtInTall) << "loaded before the configuration was read";
    settings.loaded = 1;
    // Setting loaded lets the thread load the file and end.
    loader.joinThread();
    EXPECT_NE(loader.tallRows(0), builtInTall);
    // Glyph 1 row 0 of the 40-row file has left 0xC1 and right 8, which gives 0x0420.
    EXPECT_EQ(loader.tallRows(1)[0],
              static_cast<uint16_t>(FontFile::left(1, 0) << 10 | FontFile::right(1, 0) << 2));
    // A tall font leaves the normal glyphs built-in.
    EXPECT_EQ(loader.normalRows(1), builtIn(1));
}

TEST_F(FontFileTest, WithoutAFontFileTheThreadEndsAndTheBuiltInFontStays) {
    settings.loaded = 1;
    FontLoader loader;
    loader.startThread();
    loader.joinThread();
    EXPECT_EQ(loader.normalRows(65), builtIn(65));
    EXPECT_EQ(loader.tallRows(65), builtInTallGlyphs.words + 65 * tallGlyphHeight);
    // With no file named, nothing is traced.
    EXPECT_EQ(root.serialConsole(), "");
}

TEST(GlyphTables, ADrawingThreadReadsWhileATableIsSwappedIn) {
    // Under ThreadSanitizer this shows the hand-over is race-free; everywhere it shows that a
    // reader sees either table complete.
    FontLoader loader;
    // Filled with 0x1234 so each read can be matched to one table or the other.
    auto* table = new uint16_t[glyphCount * tallGlyphHeight];
    for (int i = 0; i < glyphCount * tallGlyphHeight; ++i)
        table[i] = 0x1234;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            uint16_t row = loader.tallRows(127)[10];
            // Each read must come wholly from the built-in table or from the new one.
            ASSERT_TRUE(row == builtInTallGlyphs.words[127 * tallGlyphHeight + 10] ||
                        row == 0x1234);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The table is swapped in while the reader keeps reading, and the sleeps let it read both
    // before and after the swap.
    loader.install(table, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    reader.join();
    // After the swap the loader serves the new table.
    EXPECT_EQ(loader.tallRows(127)[10], 0x1234);
}
