// Channels that send their subtitle page in different kinds of teletext data units, amid a whole
// teletext service: the daemon in the emulator shows the viewer the same subtitles, drawn alike
// and at the same moments, whichever units carry the page, and nothing of the other pages.

#include "support/emulator_session.h"
#include "support/french_subtitles.h"
#include "support/receiver_root.h"
#include "support/screen_text.h"
#include "support/teletext_service.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

struct Carriage {
    const char* name;
    int servicePages;
    SubtitleCarriage carriage;
    bool tracedAsOrdinary; // the daemon says the page came in ordinary units
};

class SubtitleUnits : public ::testing::TestWithParam<Carriage> {};

// Option 3 (Italian) turns "}" into an e with a grave accent.
const std::vector<SubtitleOnAir> onAir = {
    {1.6, "Buongiorno", "a tutti"},
    {3.2, "Che tempo", "fa oggi?"},
    {4.8, "Perch}", "piove"},
    {6.4, "", ""},
};
const std::vector<std::pair<std::string, std::string>> shown = {
    {"Buongiorno", "a tutti"}, {"Che tempo", "fa oggi?"}, {"Perchè", "piove"}};

// The daemon's start-up banner stays on this row for its first twelve seconds.
constexpr size_t bannerRow = 3;

std::string carriageName(const ::testing::TestParamInfo<Carriage>& carriage) {
    return carriage.param.name;
}

} // namespace

TEST_P(SubtitleUnits, TheSubtitlesAppearAsOnAChannelOfSubtitleUnitsAlone) {
    const Carriage& c = GetParam();
    ReceiverRoot root;
    TeletextBroadcast broadcast;
    broadcast.servicePages = c.servicePages;
    broadcast.carriage = c.carriage;
    broadcast.subtitles = onAir;
    std::string recording = root.path("/broadcast.ts");
    ASSERT_TRUE(broadcastRecording(broadcast).write(recording));
    root.writeFile("/var/etc/quilp_text.cfg", "verbose: 2\nlanguage: ita\n");

    // The daemon learns the channel during the first round; the second is watched.
    EmulatorSession::Options options;
    options.channels = {recording};
    options.arguments = {"--plays", "2"};
    options.command = {"quilp_text", "-v"};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    ASSERT_TRUE(emu.waitForEvent("play channel 1 round 2", std::chrono::seconds(30)));
    SubtitleWatch watch(emu);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "subtitle " << i + 1);
        Subtitle seen = watch.next(std::chrono::seconds(5));
        ASSERT_EQ(std::make_pair(seen.first, seen.second), shown[i]) << emu.events();
        uint64_t due = TeletextBroadcast::firstPts + static_cast<uint64_t>(onAir[i].at * 90000);
        int64_t late = EmulatorSession::ticksAfter(seen.pts, due);
        EXPECT_GE(late, -13'500) << "drawn more than 150 ms before its time stamp";
        EXPECT_LE(late, 9'000) << "drawn more than 100 ms after its time stamp";
        // The page alone, boxed in double height: no row of the service shows around it.
        std::vector<ScreenRow> rows = readScreenRows(emu.screen(), EmulatorSession::screenWidth,
                                                     EmulatorSession::screenHeight, 0, 15);
        for (size_t row = 0; row < rows.size(); ++row) {
            if (row == bannerRow)
                continue;
            bool subtitleRow = row == 19 || row == 21; // the rows of packets 20 and 22
            EXPECT_EQ(trimmed(rows[row].text).empty(), !subtitleRow) << "row " << row;
            EXPECT_EQ(rows[row].doubleHeight, subtitleRow) << "row " << row;
        }
    }
    EXPECT_TRUE(waitUntil([&] { return subtitleRows(emu).first.empty(); }, std::chrono::seconds(5)))
        << "the last page erased the subtitle";
    EXPECT_EQ(emu.eventLines("QUILP_TEXT: Page 888 comes in ordinary teletext units").empty(),
              !c.tracedAsOrdinary);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, SubtitleUnits,
    ::testing::Values(Carriage{"SubtitleUnitsAlone", 0, SubtitleCarriage::SubtitleUnits, false},
                      Carriage{"OrdinaryUnitsAmidAService", 60, SubtitleCarriage::OrdinaryUnits,
                               true},
                      Carriage{"SubtitleUnitsAmidAServiceInOrdinaryUnits", 60,
                               SubtitleCarriage::SubtitleUnits, false},
                      Carriage{"BothKindsAmidAService", 60, SubtitleCarriage::BothUnits, true}),
    carriageName);
