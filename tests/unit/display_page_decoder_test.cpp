/*
 * Feeds hand-built teletext data units (page headers, display rows and packet 26 enhancement
 * triplets) into decodeDataUnit for magazine 8, page 0x889, then reads the drawn text, size flags
 * and palette indices back from an in-memory screen. Every test shares one fixture, whose decoder
 * state is tied to that screen's context. The tests cover which headers let rows through, dropping
 * damaged units, the erase and subtitle control bits, national option character sets and language
 * patches, spacing attributes, and packet 26 character placements. Two tests call mapCharacter on
 * the renderer directly, bypassing the decoder.
 */
#include "display/page_decoder.h"

#include "config/settings.h"
#include "display/row_interpreter.h"
#include "font/glyph_text.h"
#include "support/display_fixture.h"
#include "support/teletext_encoder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iterator>

using namespace testing_support;

namespace {

// state is built from screen.context(), which works only because members are initialised in
// declaration order and screen is declared first.
class PageDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state.magazine = 8;
        state.page = 0x889;
        screen.screen().setColour(-1);
    }
    void feed(const std::vector<uint8_t>& unit) {
        decodeDataUnit(state, unit.data(), static_cast<int>(unit.size()));
    }
    // Display rows count from 0, so packet row n is read back as display row n - 1; for example,
    // rowUnit(8, 20, …) appears as row(19).
    std::string row(int displayRow) { return trimmed(screen.rows()[displayRow].text); }
    void setLanguage(const char* code) { screen.screen().setLanguage(code); }

    MemoryScreen screen;
    PageDecoderState state{screen.context()};
};

} // namespace

// Page 0x8AF has hexadecimal digits and is ignored, so rows keep flowing. A magazine 1 header
// leaves magazine 8 on 0x889. Page 0x888 stops the rows until 0x889 returns. The magazine 1 row is
// not shown because that magazine's last header was 0x189. Four rows are counted: first, second,
// third and fifth.
TEST_F(PageDecoderTest, RowsFollowTheLastHeaderOfTheirMagazine) {
    feed(headerUnit(0x889));
    feed(rowUnit(8, 1,
                 "\x0b"
                 "first"));
    feed(headerUnit(0x8AF)); // hexadecimal digits: a time-filling header, ignored
    feed(rowUnit(8, 2,
                 "\x0b"
                 "second"));
    feed(headerUnit(0x189)); // another magazine
    feed(rowUnit(8, 3,
                 "\x0b"
                 "third"));
    feed(headerUnit(0x888)); // another page of the magazine stops the rows
    feed(rowUnit(8, 4,
                 "\x0b"
                 "dropped"));
    feed(headerUnit(0x889));
    feed(rowUnit(8, 5,
                 "\x0b"
                 "fifth"));
    feed(rowUnit(1, 6,
                 "\x0b"
                 "other magazine"));
    EXPECT_EQ(row(0), "first");
    EXPECT_EQ(row(1), "second");
    EXPECT_EQ(row(2), "third");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), "fifth");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(state.headerPage, 0x889);
    EXPECT_EQ(state.shownRows.load(), 4);
}

// Each broken unit must leave headerPage at 0x889: a wrong framing byte, an address with two
// flipped bits, and a header with a damaged byte 3.
TEST_F(PageDecoderTest, BrokenUnitsAreDroppedWithoutEffect) {
    feed(headerUnit(0x889));
    std::vector<uint8_t> good = rowUnit(8, 1,
                                        "\x0b"
                                        "text");
    std::vector<uint8_t> wrongFraming = good;
    wrongFraming[1] = 0x27;
    std::vector<uint8_t> badAddress = good;
    badAddress[2] ^= 0x03; // two bits: not correctable
    std::vector<uint8_t> badHeader = headerUnit(0x888);
    badHeader[3] ^= 0x81;
    for (const auto& unit : {wrongFraming, badAddress, badHeader}) {
        decodeDataUnit(state, unit.data(), 44);
        EXPECT_EQ(state.headerPage, 0x889);
    }
    // A length of 43 is one byte short of a full unit. Zero, a negative length and a null pointer
    // must also draw nothing.
    decodeDataUnit(state, good.data(), 43);
    decodeDataUnit(state, good.data(), 0);
    decodeDataUnit(state, good.data(), -7);
    decodeDataUnit(state, nullptr, 44);
    screen.settle();
    EXPECT_TRUE(screen.blank());

    // A longer unit is read as its first 44 bytes only.
    std::vector<uint8_t> longer = good;
    // The 0xFF padding would damage the row if it were decoded, so "text" coming through shows
    // that only 44 bytes are read.
    longer.resize(255, 0xFF);
    decodeDataUnit(state, longer.data(), 255);
    EXPECT_EQ(row(0), "text");
}

// The header flags are {erase, subtitle, national option}. The placement posted here targets
// column 4, where the later row's '?' sits. With acute mode 0x12 and 'e', it becomes é once the
// page is shown with the subtitle bit set.
TEST_F(PageDecoderTest, WithoutTheSubtitleBitRowsAreDroppedButPlacementsArePosted) {
    feed(headerUnit(0x889, {false, false, 0}));
    feed(enhancementUnit(8, {triplet(41, 4, 0), triplet(4, 0x12, 'e')}));
    feed(rowUnit(8, 1,
                 "\x0b"
                 "hidden"));
    EXPECT_EQ(row(0), "");
    feed(headerUnit(0x889));
    feed(rowUnit(8, 1,
                 "\x0b"
                 "Caf?"));
    EXPECT_EQ(row(0), "Café");
}

// The row is double height with a Start Box. The erase bit must blank the screen in both passes of
// the loop.
TEST_F(PageDecoderTest, TheEraseBitClearsThePageWithOrWithoutTheSubtitleBit) {
    for (bool subtitle : {true, false}) {
        feed(headerUnit(0x889));
        feed(rowUnit(8, 20,
                     "\x0d\x0b"
                     "text"));
        EXPECT_EQ(row(19), "text");
        feed(headerUnit(0x889, {true, subtitle, 0}));
        screen.settle();
        EXPECT_TRUE(screen.blank()) << subtitle;
    }
}

// Each expected string is what codes 0x23, 0x40, 0x5B and 0x7E become under that option. The
// header must also store the option in state.nationalOption.
TEST_F(PageDecoderTest, ControlBitsC12ToC14SelectTheNationalOption) {
    struct Case {
        int option;
        const char* expected; // 0x23 0x40 0x5B 0x7E
    } cases[] = {{0, "£@←~"}, {4, "éàëç"}, {1, "#§Äß"}, {2, "#ÉÄü"}, {5, "ç¡áà"}};
    for (const Case& c : cases) {
        feed(headerUnit(0x889, {true, true, c.option}));
        EXPECT_EQ(state.nationalOption, c.option);
        feed(rowUnit(8, 1, "\x0b\x23\x40\x5b\x7e"));
        EXPECT_EQ(row(0), c.expected) << c.option;
    }
}

// The Double Height and Start Box codes, and the End Box code, are drawn as spaces. Cells are 15
// px wide from x = 75. Columns 0 and 1, before the Start Box, stay at palette 0, while the boxed
// cell is painted with index 1 down to its 48th pixel line.
TEST_F(PageDecoderTest, BoxAndDoubleHeightCodesShapeTheRow) {
    feed(headerUnit(0x889));
    feed(rowUnit(8, 1,
                 "\x0d\x0b"
                 "words\x0a"));
    ScreenRow drawn = screen.rows()[0];
    EXPECT_EQ(drawn.text.substr(0, 8), "  words ");
    EXPECT_TRUE(drawn.doubleHeight);
    // The End Box is at column 7, after two codes and five letters, so endBox = 75 + 7 * 15 = 180.
    int top = 1, endBox = 75 + 7 * 15;
    EXPECT_EQ(screen.at(75, top), 0);
    EXPECT_EQ(screen.at(75 + 15, top), 0);
    EXPECT_EQ(screen.at(endBox, top + 47), 1) << "the End Box is a double-height boxed space";
    EXPECT_EQ(screen.at(endBox + 15, top), 0);
}

// The red, green and white codes occupy columns 2, 4 and 6, so R, G and W fall on columns 3, 5 and
// 7. These are expected to take palette indices 3, 4 and 8.
TEST_F(PageDecoderTest, ColourCodesChangeOnlyTheColourAndShowAsSpaces) {
    feed(headerUnit(0x889));
    feed(rowUnit(8, 1,
                 "\x0d\x0b\x01"
                 "R\x02"
                 "G\x07"
                 "W"));
    ScreenRow drawn = screen.rows()[0];
    EXPECT_EQ(drawn.text.substr(0, 8), "   R G W");
    int top = 1;
    // Returns the first pixel in the 15 x 48 cell that differs from the background index 1, or -1
    // if the cell is plain background.
    auto foregroundAt = [&](int column) {
        for (int j = 0; j < 48; ++j)
            for (int i = 0; i < 15; ++i) {
                uint8_t p = screen.at(75 + column * 15 + i, top + j);
                if (p != 1)
                    return static_cast<int>(p);
            }
        return -1;
    };
    EXPECT_EQ(foregroundAt(3), 3);
    EXPECT_EQ(foregroundAt(5), 4);
    EXPECT_EQ(foregroundAt(7), 8);
}

// Each case is drawn on its own double-height row pair. An attribute the renderer does not show
// must leave the previous colour or size in place.
TEST_F(PageDecoderTest, SpacingAttributesShapeTheCellsAfterThemOrLeaveThemAsTheyWere) {
    struct Case {
        const char* codes; // between the double-height Start Box and an X
        int foreground;    // palette index of the X
        bool tall;
    } cases[] = {
        {"\x04", 5, true},                     // blue
        {"\x03", 6, true},                     // yellow
        {"\x01\x05", 3, true},                 // magenta: no such colour, red stays
        {"\x02\x06", 4, true},                 // cyan: no such colour, green stays
        {"\x01\x0e\x0f", 3, true},             // double width and size are not shown
        {"\x01\x10\x18\x1c\x1d\x1f", 3, true}, // mosaics, conceal, backgrounds
        {"\x08\x09", 8, true},                 // flash and steady
        {"\x0c", 8, false},                    // normal size
    };
    feed(headerUnit(0x889));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Rows used are 0, 2, 4 and so on, each sent as packet row + 1.
        int row = static_cast<int>(i) * 2; // double-height rows take two
        feed(rowUnit(8, row + 1, std::string("\x0d\x0b") + c.codes + "X"));
        screen.settle();
        // X follows the two box codes and the case's codes. For "\x01\x05" that is column 4, at x
        // = 75 + 4 * 15 = 135.
        int x = 75 + static_cast<int>(2 + std::strlen(c.codes)) * 15;
        // This is the row's pixel top at 576 / 25 lines per row. For row 4, 2304 / 25 truncates to
        // 92, so top = 93.
        int top = 576 * row / 25 + 1;
        int foreground = -1;
        for (int j = 0; j < 24 && foreground < 0; ++j)
            for (int k = 0; k < 15; ++k)
                if (screen.at(x + k, top + j) > 1) // past the black background
                    foreground = screen.at(x + k, top + j);
        EXPECT_EQ(foreground, c.foreground) << "case " << i;
        // A pixel 30 lines down lies past one row pitch of about 23 px, so it is drawn only for a
        // double-height row.
        EXPECT_EQ(screen.at(x, top + 30) != 0, c.tall) << "case " << i;
    }
}

// The first triplet comes before any row address and is ignored. Address 41 selects row 1 and
// address 42 selects row 2. In "abcdefghijk" the \x0b is column 0, so column 5 'e' becomes é,
// column 7 is replaced by G2 0x61 as Æ, and column 8 shows '#' with a trace line. Mode 3 leaves
// 'i' alone, and on row 2 mode 0x13 turns column 1 into ô.
TEST_F(PageDecoderTest, PacketTwentySixPlacesMarkedAndG2Characters) {
    TraceCapture trace;
    feed(headerUnit(0x889));
    feed(enhancementUnit(8, {triplet(5, 0x12, 'e'), // before any active position
                             triplet(41, 4, 0), triplet(5, 0x12, 'e'), triplet(7, 15, 0x61),
                             triplet(8, 15, 0x23), triplet(9, 3, 'x'), triplet(42, 4, 0),
                             triplet(1, 0x13, 'o')}));
    feed(rowUnit(8, 1,
                 "\x0b"
                 "abcdefghijk"));
    feed(rowUnit(8, 2,
                 "\x0b"
                 "xy"));
    EXPECT_EQ(row(0), "abcdéfÆ#ijk"); // mode 3 is not a character placement
    EXPECT_EQ(row(1), "ôy");
    EXPECT_EQ(trace.count("Cannot handle G2 character 0x23"), 1);
}

// Twenty-nine spaces and the Start Box put 'x' at column 30, the placement's target. A plain 'x'
// shows the erase dropped that placement.
TEST_F(PageDecoderTest, PlacementsOfAnErasedPageDoNotReachTheNextOne) {
    feed(headerUnit(0x889));
    feed(enhancementUnit(8, {triplet(41, 4, 0), triplet(30, 0x12, 'e')}));
    feed(headerUnit(0x889, {true, true, 0}));
    feed(rowUnit(8, 1,
                 std::string(29, ' ') + "\x0b"
                                        "x"));
    EXPECT_EQ(row(0), "x");
}

// The new state shares the same screen but starts a fresh session. Its 'x' at column 30 must not
// pick up the é posted before discardTimedCommands.
TEST_F(PageDecoderTest, PlacementsOfAnEndedSessionDoNotReachTheNextSessionsFirstRow) {
    feed(headerUnit(0x889));
    feed(enhancementUnit(8, {triplet(41, 4, 0), triplet(30, 0x12, 'e')}));
    screen.settle();                        // waiting for their cell in the delay thread
    screen.screen().discardTimedCommands(); // the session ends, as at a channel change
    PageDecoderState next(screen.context());
    next.magazine = 8;
    next.page = 0x889;
    for (const std::vector<uint8_t>& unit :
         {headerUnit(0x889), rowUnit(8, 1,
                                     std::string(29, ' ') + "\x0b"
                                                            "x")})
        decodeDataUnit(next, unit.data(), static_cast<int>(unit.size()));
    EXPECT_EQ(row(0), "x");
}

// This calls mapCharacter straight on the renderer for options 0 to 5. Each row of expected lists
// the 13 national codes in the order of codes.
TEST_F(PageDecoderTest, NationalOptionsMapTheirThirteenCodes) {
    const int codes[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                           0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
    const std::string ring = glyphText(138, 32);
    const std::vector<std::vector<std::string>> expected = {
        {"£", "$", "@", "←", "½", "]", "^", "#", "`", "{", "|", "}", "~"},
        {"#", "$", "§", "Ä", "Ö", "Ü", "^", "_", ring, "ä", "ö", "ü", "ß"},
        {"#", "¤", "É", "Ä", "Ö", "Å", "Ü", "_", "é", "ä", "ö", "å", "ü"},
        {"£", "$", "é", ring, "ç", "→", "↑", "#", "ù", "à", "ò", "è", "ì"},
        {"é", "ï", "à", "ë", "ê", "ù", "î", "#", "è", "â", "ô", "û", "ç"},
        {"ç", "$", "¡", "á", "é", "í", "ó", "ú", "¿", "ü", "ñ", "è", "à"},
    };
    Renderer& r = screen.screen();
    for (int option = 0; option < 6; ++option)
        for (int i = 0; i < 13; ++i) {
            r.nationalOption = option;
            GlyphPair pair = mapCharacter(r, 0, 0, codes[i]);
            EXPECT_EQ(glyphText(pair.glyph, pair.overlay), expected[option][i])
                << "option " << option << " code " << std::hex << codes[i];
        }
}

// With the patch for the selected language switched on, option 2 maps to the table in danish for
// both "dan" and "nor". A patch for another language leaves 0x5B as Ä. Through the decoder,
// fraPatch with "fra" turns option 0's 0x23 into é.
TEST_F(PageDecoderTest, LanguagePatchesAdaptOptionsZeroAndTwo) {
    const std::vector<std::string> danish = {"#", "$", "É", "Æ", "Ø", "Å", "Ü",
                                             "_", "é", "æ", "ø", "å", "ü"};
    const int codes[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                           0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
    Renderer& r = screen.screen();
    for (const char* language : {"dan", "nor"}) {
        screen.options.danPatch = language[0] == 'd';
        screen.options.norPatch = language[0] == 'n';
        setLanguage(language);
        for (int i = 0; i < 13; ++i) {
            r.nationalOption = 2;
            GlyphPair pair = mapCharacter(r, 0, 0, codes[i]);
            EXPECT_EQ(glyphText(pair.glyph, pair.overlay), danish[i]) << language << i;
        }
    }
    screen.options.danPatch = 1;
    screen.options.norPatch = 0;
    setLanguage("nor"); // the patch that is on is for another language
    r.nationalOption = 2;
    GlyphPair swedish = mapCharacter(r, 0, 0, 0x5B);
    EXPECT_EQ(glyphText(swedish.glyph, swedish.overlay), "Ä");

    screen.options.fraPatch = 1;
    setLanguage("fra");
    feed(headerUnit(0x889)); // option 0
    feed(rowUnit(8, 1, "\x0b\x23"));
    EXPECT_EQ(row(0), "é");
}

// Options 6 and 7 have no table, so the codes print as themselves. The warning count for the two
// headers and six national codes together must be exactly four.
TEST_F(PageDecoderTest, OptionsSixAndSevenKeepCodesAndWarnFourTimesInAll) {
    TraceCapture trace;
    feed(headerUnit(0x889, {false, true, 6}));
    feed(rowUnit(8, 1,
                 "\x0b\x23\x40\x5b"
                 "abc"));
    feed(headerUnit(0x889, {false, true, 7}));
    feed(rowUnit(8, 2,
                 "\x0b\x23\x40\x5b"
                 "abc"));
    EXPECT_EQ(row(0), "#@[abc");
    EXPECT_EQ(row(1), "#@[abc");
    EXPECT_EQ(trace.count("Warning: Can not support G0 National char for Country"), 4)
        << trace.text();
}
