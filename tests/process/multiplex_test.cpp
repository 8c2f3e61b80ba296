// A recording of a whole multiplex in the emulator: each programme of its PAT is a channel with
// its own PMT and teletext, the web interface names the one tuned to, and the daemon follows a
// zap from one to the other as on a receiver.

#include "support/emulator_session.h"
#include "support/french_subtitles.h"
#include "support/receiver_root.h"
#include "support/teletext_encoder.h"
#include "support/teletext_recording.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

constexpr uint64_t second = 90000;

std::string boxed(const std::string& text) {
    return "\x0d\x0b\x0b" + text + "\x0a\x0a";
}

// Two programmes, each with its teletext and an Italian subtitle page of its own (888 and 777),
// whose subtitles say which programme they belong to, once a second for six seconds.
std::string writeMultiplex(const ReceiverRoot& root) {
    TeletextRecording multiplex({{101, 0xA0, 0x100, {{"ita", 2, 0, 0x88}}, 0x101},
                                 {102, 0xB0, 0x200, {{"ita", 2, 7, 0x77}}, 0x201}});
    HeaderControl erasing;
    erasing.erase = true;
    for (int tick = 1; tick <= 6; ++tick) {
        uint64_t pts = 10 * second + static_cast<uint64_t>(tick) * second;
        multiplex.tables()
            .toProgramme(0)
            .packet(pts, {headerUnit(0x888, erasing), rowUnit(8, 20, boxed("Programma")),
                          rowUnit(8, 22, boxed("uno"))})
            .toProgramme(1)
            .packet(pts, {headerUnit(0x777, erasing), rowUnit(7, 20, boxed("Programma")),
                          rowUnit(7, 22, boxed("due"))});
    }
    std::string path = root.path("/multiplex.ts");
    EXPECT_TRUE(multiplex.write(path));
    return path;
}

const std::string getPmt = "GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n";

} // namespace

TEST(Multiplex, EachProgrammeIsAChannelWithItsOwnPmt) {
    ReceiverRoot root;
    std::string multiplex = writeMultiplex(root);
    EmulatorSession::Options options;
    options.channels = {multiplex, multiplex + "#102"};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    EXPECT_EQ(emu.eventLines(", programme 101, PMT PID 0xa0,").size(), 1u) << emu.events();
    EXPECT_EQ(emu.eventLines(", programme 102, PMT PID 0xb0,").size(), 2u) << emu.events();

    for (auto [channel, pmt] : {std::pair{"2", "pmt(b0)"}, {"3", "pmt(b0)"}, {"1", "pmt(a0)"}}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(emu.command(std::string("zap ") + channel), "ok");
        EXPECT_NE(emu.webRequest(getPmt).find(pmt), std::string::npos);
    }
    EXPECT_EQ(emu.command("zap 4"), "error: zap needs a channel number 1..3, up or down");
}

TEST(Multiplex, AProgrammeTheRecordingLacksIsRefusedByName) {
    ReceiverRoot root;
    std::string multiplex = writeMultiplex(root);
    struct Case {
        std::string channelArgument;
        const char* says;
    };
    for (const Case& c : {Case{multiplex + "#103", "the recording's PAT has no programme 103"},
                          Case{multiplex + "#first", "the programme after # must be 1..65535"},
                          Case{multiplex + "#0", "the programme after # must be 1..65535"}}) {
        SCOPED_TRACE(c.channelArgument);
        Process& emu =
            root.start("quilp_emu", {"--root", root.folder(), "--channel", c.channelArgument});
        EXPECT_NE(emu.waitExit(), 0);
        EXPECT_NE(emu.standardError().find(c.says), std::string::npos) << emu.standardError();
    }
}

TEST(Multiplex, TheDaemonFollowsAZapBetweenTheProgrammesOfOneRecording) {
    ReceiverRoot root;
    root.writeFile("/var/etc/quilp_text.cfg", "language: ita\n");
    EmulatorSession::Options options;
    options.channels = {writeMultiplex(root)};
    options.command = {"quilp_text", "-v"};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    auto shows = [&](const char* programme) {
        return waitUntil([&] { return subtitleRows(emu).second == programme; },
                         std::chrono::seconds(15));
    };
    // The recording plays round after round: a subtitle comes every second.
    ASSERT_TRUE(shows("uno")) << emu.events();
    ASSERT_EQ(emu.command("zap 2"), "ok");
    EXPECT_TRUE(shows("due")) << emu.events();
    ASSERT_EQ(emu.command("zap 1"), "ok");
    EXPECT_TRUE(shows("uno")) << emu.events();
}
