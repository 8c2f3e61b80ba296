/*
 * Tests the teletext subtitle session against a temporary receiver root. Each test builds a PMT
 * section for a French service, has the PMT watch accept it, and then constructs a session on the
 * in-memory screen's context. Without a teletext stream or without a demultiplexer device, the
 * session must stay idle and trace why. With a FIFO standing in for the device, the session
 * decodes recorded teletext PES packets into screen rows. Deleting it must release the clock
 * source and blank the rows.
 */
#include "stream/subtitle_session.h"

#include "config/settings.h"
#include "display/presentation_queue.h"
#include "platform/dvb_api.h"
#include "service/pmt_watch.h"
#include "support/display_fixture.h"
#include "support/pmt_sections.h"
#include "support/receiver_root.h"
#include "trace/tracer.h"
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

// The PMT below announces the teletext stream on this PID, and recordedTeletext keeps only packets
// on the same PID, so both must agree.
constexpr int teletextPid = 0x42C;

// With withTeletext false, only the first elementary stream is described, which is the "no
// teletext" case of the idle test.
Bytes frenchService(bool withTeletext = true) {
    PmtSection section;
    section.stream(4, 0x425, languageDescriptor({"fra"}));
    if (withTeletext)
        section.stream(6, teletextPid, teletextDescriptor({{"fra", 2, 0, 0x89}}));
    return section.bytes();
}

// The teletext PES packets of the French recording, whole, in stream order.
std::vector<Bytes> recordedTeletext() {
    std::vector<Bytes> packets;
    ts::Recording recording;
    std::string error;
    // A missing or unreadable recording returns an empty list, which the decoding test rejects
    // through its packet-count assertion.
    if (!recording.load(dataPath("fr-teletext-889.ts"), error))
        return packets;
    // The assembler hands over each completed PES packet through this callback, so packets stay in
    // stream order.
    ts::PesAssembler assembler([&](ts::PesPacket&& pes) { packets.push_back(pes.bytes); });
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(recording.packetBytes(i), packet) && packet.pid == teletextPid)
            assembler.feed(packet);
    }
    return packets;
}

class SubtitleSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QUILP_ROOT", root.folder().c_str(), 1);
        // Level 3 lets the session's idle reasons reach the serial console that the tests search.
        settings.traceLevel = 3;
        tracer.setSink(SinkSerial);
        replaceString(screen.options.language, "fra");
    }
    void TearDown() override {
        delete session;
        if (writer >= 0)
            close(writer);
        tracer.setSink(SinkNone);
        settings.traceLevel = 1;
        unsetenv("QUILP_ROOT");
    }
    // Makes the service the PMT watch's current one.
    void tuneTo(const Bytes& section, int pmtPid) {
        pmtWatch.client.pmtPid = pmtPid;
        // Forgetting the version makes the section count as new, even when an earlier loop case
        // sent an identical one.
        pmtWatch.pmtVersion = -1;
        ASSERT_EQ(pmtWatch.acceptSection(section.data(), static_cast<int>(section.size())), 1);
        pmtWatch.takeOverWork();
        ASSERT_EQ(pmtWatch.currentPmtPid(), pmtPid);
    }
    // A FIFO in place of the demultiplexer: the session reads what the test writes.
    void provideStream() {
        std::string path = root.path(dvb::demuxPath);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Opening read-write does not block for a reader and keeps a writer on the FIFO, so the
        // session's reads wait instead of seeing end of file.
        writer = open(path.c_str(), O_RDWR);
    }
    // One write per packet: a pipe keeps writes of up to 4096 bytes whole, so no read comes out
    // short.
    void feed(const Bytes& packet) {
        ASSERT_LE(packet.size(), 4096u);
        ASSERT_EQ(write(writer, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    }

    ReceiverRoot root;
    int writer = -1;
    MemoryScreen screen;
    SubtitleSession* session = nullptr;
};

} // namespace

TEST_F(SubtitleSessionTest, IdleSessionsOpenNothing) {
    struct Case {
        const char* name;
        bool teletext;
        const char* trace;
    };
    // Each case tunes to a fresh PMT PID, so the assertion in tuneTo on the current PID proves
    // that the new section was taken.
    int pmtPid = 0x100;
    for (Case c :
         {Case{"no teletext", false, "No Teletext available"},
          Case{"no device", true, "Error open text stream [DECODE] No such file or directory"}}) {
        SCOPED_TRACE(c.name);
        tuneTo(frenchService(c.teletext), ++pmtPid);
        // The session lives on the stack and is destroyed at the end of each loop case.
        SubtitleSession idle(screen.context());
        EXPECT_FALSE(idle.decoding());
        EXPECT_STREQ(idle.statusText(), "Decoder idle\n");
        EXPECT_EQ(screen.screen().clockSource(), -1);
        std::string console = root.serialConsole();
        EXPECT_NE(console.find(c.trace), std::string::npos) << console;
        // With no teletext stream, the device is never opened, so no open error may be traced.
        if (!c.teletext) {
            EXPECT_EQ(console.find("[DECODE]"), std::string::npos) << console;
        }
    }
}

TEST_F(SubtitleSessionTest, DecodesTheChosenPageUntilTornDown) {
    tuneTo(frenchService(), 0x1A0);
    provideStream();
    session = new SubtitleSession(screen.context());
    ASSERT_TRUE(session->decoding());
    EXPECT_STREQ(session->statusText(), "Decoding 'fra' (889) but silent\n");
    EXPECT_GE(screen.screen().clockSource(), 0) << "the audio filter is the clock source";
    EXPECT_TRUE(waitUntil([&] { return screen.screen().languageIs("fra"); }));

    std::vector<Bytes> packets = recordedTeletext();
    // More than 100 packets shows the recording loaded; an empty list would otherwise pass
    // silently.
    ASSERT_GT(packets.size(), 100u);
    for (const Bytes& packet : packets)
        feed(packet);
    // No clock can be read from a FIFO, so every row is drawn as it comes.
    auto shown = [&] { return std::strstr(session->statusText(), "silent") == nullptr; };
    ASSERT_TRUE(waitUntil(shown));
    EXPECT_STREQ(session->statusText(), "Decoding 'fra' (889) \n");
    ASSERT_TRUE(waitUntil([&] {
        std::vector<ScreenRow> rows = screen.rows();
        return trimmed(rows[21].text) == "- Il hurlait à pleins poumons.";
    })) << screen.rows()[21].text;

    delete session; // the reader waits in a read: the teardown must wake it
    session = nullptr;
    // Once the session is gone, no filter may remain as the clock source.
    EXPECT_EQ(screen.screen().clockSource(), -1);
    screen.settle();
    EXPECT_TRUE(screen.blank()) << "the teardown clears the subtitle rows";
}
