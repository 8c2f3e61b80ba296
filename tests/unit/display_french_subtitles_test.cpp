// The whole display path on a real broadcast: the teletext PES packets of a French recording,
// in stream order with their time stamps, through the page decoder and the renderer into a
// 720 x 576 picture, read back as text.

#include "display/page_decoder.h"
#include "support/display_fixture.h"
#include "support/teletext_units.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace testing_support;

namespace {

// The subtitle texts of an SRT file, their lines joined by newlines.
std::vector<std::string> subtitleTexts(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> texts;
    std::string line, text;
    int lineInBlock = 0;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            if (!text.empty())
                texts.push_back(text);
            text.clear();
            lineInBlock = 0;
            continue;
        }
        if (lineInBlock++ < 2)
            continue; // number and times
        text += (text.empty() ? "" : "\n") + line;
    }
    if (!text.empty())
        texts.push_back(text);
    return texts;
}

} // namespace

TEST(FrenchSubtitles, NineSubtitlesOfPage889AppearOnScreenWithTheirAccents) {
    std::vector<TeletextPes> packets = readTeletextPes(dataPath("fr-teletext-889.ts"), 0x42C);
    ASSERT_FALSE(packets.empty());
    MemoryScreen screen;
    screen.screen().setColour(-1); // the teletext default colours
    PageDecoderState state(screen.context());
    state.magazine = 8;
    state.page = 0x889;

    std::vector<std::string> shown;
    for (const TeletextPes& pes : packets) {
        state.ptsHigh = static_cast<uint32_t>(pes.pts >> 32);
        state.ptsLow = static_cast<uint32_t>(pes.pts);
        for (const DataUnit& unit : pes.units)
            if (unit.id == 3)
                decodeDataUnit(state, unit.bytes.data(), static_cast<int>(unit.bytes.size()));
        std::vector<ScreenRow> rows = screen.rows();
        std::string text;
        for (int r = 0; r < 24; ++r) {
            std::string line = trimmed(rows[r].text);
            if (line.empty())
                continue;
            EXPECT_TRUE(r == 19 || r == 21) << "row " << r << ": " << line;
            EXPECT_TRUE(rows[r].doubleHeight) << line;
            EXPECT_EQ(rows[r].foreground, 6) << "yellow: " << line;
            text += (text.empty() ? "" : "\n") + line;
        }
        // A subtitle is built up row by row: keep only the finished screen.
        if (!shown.empty() && text.rfind(shown.back(), 0) == 0)
            shown.back() = text;
        else if (!text.empty())
            shown.push_back(text);
    }
    for (const std::string& text : shown)
        std::printf("---\n%s\n", text.c_str());
    EXPECT_EQ(shown, subtitleTexts(dataPath("fr-teletext-889.reference.srt")));
    EXPECT_GE(state.shownRows.load(), 18);
}
