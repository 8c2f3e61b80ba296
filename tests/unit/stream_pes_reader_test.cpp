#include "stream/pes_reader.h"

#include "config/settings.h"
#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "support/display_fixture.h"
#include "support/receiver_root.h"
#include "support/teletext_encoder.h"
#include "teletext/hamming.h"
#include "teletext/packet_address.h"
#include "trace/tracer.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

struct Unit {
    int id;
    Bytes bytes;
};

// A teletext-sized data unit whose first two bytes name it.
Unit unit(int id, int tag) {
    Bytes bytes(teletext::unitLength, 0x55);
    bytes[0] = static_cast<uint8_t>(tag >> 8);
    bytes[1] = static_cast<uint8_t>(tag);
    return {id, bytes};
}

int tagOf(const Bytes& bytes) {
    return bytes[0] << 8 | bytes[1];
}

// A teletext PES packet laid out as broadcast: 45 header bytes, the data identifier, the units,
// then 0xFF up to the packet's size.
struct Pes {
    std::vector<Unit> units;
    int size = 184;
    std::optional<uint64_t> pts;
    int headerLength = 36;
    int dataIdentifier = 0x10;
    int lengthField = -1; // PES_packet_length; -1: size - 6

    Bytes bytes() const {
        Bytes b{0x00,
                0x00,
                0x01,
                0xBD,
                0,
                0,
                0x80,
                static_cast<uint8_t>(pts ? 0x80 : 0),
                static_cast<uint8_t>(headerLength)};
        int length = lengthField >= 0 ? lengthField : size - 6;
        b[4] = static_cast<uint8_t>(length >> 8);
        b[5] = static_cast<uint8_t>(length);
        Bytes header(static_cast<size_t>(headerLength), 0xFF);
        if (pts && headerLength >= 5) {
            uint64_t p = *pts;
            header[0] = static_cast<uint8_t>(0x21 | ((p >> 29) & 0x0E));
            header[1] = static_cast<uint8_t>(p >> 22);
            header[2] = static_cast<uint8_t>(((p >> 14) & 0xFE) | 1);
            header[3] = static_cast<uint8_t>(p >> 7);
            header[4] = static_cast<uint8_t>(((p << 1) & 0xFE) | 1);
        }
        b.insert(b.end(), header.begin(), header.end());
        b.push_back(static_cast<uint8_t>(dataIdentifier));
        for (const Unit& u : units) {
            b.push_back(static_cast<uint8_t>(u.id));
            b.push_back(static_cast<uint8_t>(u.bytes.size()));
            b.insert(b.end(), u.bytes.begin(), u.bytes.end());
        }
        b.resize(static_cast<size_t>(size), 0xFF);
        return b;
    }
};

Pes pes(std::vector<Unit> units, int size = 184) {
    Pes p;
    p.units = std::move(units);
    p.size = size;
    return p;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Pes packetOfUnits(int size, int firstTag) {
    Pes p = pes({}, size);
    for (int at = 46, tag = firstTag; at + 46 <= size; at += 46)
        p.units.push_back(unit(3, tag++));
    return p;
}

Bytes garbage(int count) {
    return Bytes(static_cast<size_t>(count), 0xAA);
}

// What the reader handed on, in order; written on the reader's thread, read after it ended.
struct Seen {
    int tag;
    int length;
    uint32_t ptsHigh;
    uint32_t ptsLow;
};
std::vector<Seen> seen;
std::atomic<bool> lastUnitSeen{false};
constexpr int lastTag = 0xEEEE;

void recordUnit(PageDecoderState& decoder, const uint8_t* data, int length) {
    Bytes bytes(data, data + length);
    seen.push_back({tagOf(bytes), length, decoder.ptsHigh, decoder.ptsLow});
    if (tagOf(bytes) == lastTag)
        lastUnitSeen.store(true, std::memory_order_release);
}

// The reader on a FIFO at the demultiplexer's path, fed by the test.
class PesReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QUILP_ROOT", root.folder().c_str(), 1);
        std::string path = root.path(dvb::demuxPath);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer = open(path.c_str(), O_RDWR); // read-write: neither end waits for the other
        reader.textFd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
        ASSERT_GE(reader.textFd, 0);
        settings.traceLevel = 3;
        tracer.setSink(SinkSerial);
        seen.clear();
        lastUnitSeen = false;
    }
    void TearDown() override {
        stop();
        platform::demuxClose(reader.textFd);
        close(writer);
        tracer.setSink(SinkNone);
        settings.traceLevel = 1;
        unsetenv("QUILP_ROOT");
    }

    void feed(const Bytes& bytes) {
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    bool drained() {
        int waiting = 0;
        return ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0;
    }
    void startReading() {
        thread = std::thread([this] { reader.run(); });
    }
    void stop() {
        if (!thread.joinable())
            return;
        reader.stopFlag = 1;
        platform::demuxInterrupt(reader.textFd);
        thread.join();
    }
    // Plays a whole stream (it fits the FIFO, so every read finds its bytes), then a packet that
    // marks the end, and stops the reader once it has handed that on.
    void play(const Bytes& stream) {
        feed(stream + pes({unit(3, lastTag)}).bytes());
        startReading();
        ASSERT_TRUE(waitUntil([] { return lastUnitSeen.load(std::memory_order_acquire); }));
        stop();
        seen.pop_back();
    }
    std::vector<int> tags() const {
        std::vector<int> t;
        for (const Seen& s : seen)
            t.push_back(s.tag);
        return t;
    }
    // The trace lines but those of failed reads (the stop makes one), without prefix and line end.
    std::vector<std::string> problems() const {
        std::vector<std::string> lines;
        for (const std::string& line : traces())
            if (line.rfind("Error read stream [DECODE] ", 0) != 0)
                lines.push_back(line);
        return lines;
    }
    // The trace lines, without their prefix and line end.
    std::vector<std::string> traces() const {
        std::vector<std::string> lines;
        std::string console = root.serialConsole();
        for (size_t at = 0; (at = console.find("QUILP_TEXT: ", at)) != std::string::npos;) {
            size_t end = console.find("\r\n", at);
            lines.push_back(console.substr(at + 12, end - at - 12));
            at = end;
        }
        return lines;
    }

    ReceiverRoot root;
    int writer = -1;
    BlindContext decoding;
    PageDecoderState decoder{decoding.context()};
    PesReader reader{decoder, recordUnit};
    std::thread thread;
};

std::vector<int> range(int first, int last) {
    std::vector<int> r;
    for (int i = first; i <= last; ++i)
        r.push_back(i);
    return r;
}

} // namespace

TEST_F(PesReaderTest, HandsOnSubtitleUnitsWithTheirPacketsTimeStamp) {
    Pes stamped = pes({unit(3, 1), {0xFF, Bytes(44, 0xFF)}, unit(2, 2)});
    stamped.pts = 0x12345678;
    // 368 bytes: one read of 184 and one more; seven units, the last ending at the packet's end.
    Pes longer = packetOfUnits(368, 3);
    longer.pts = 0x9ABCDEF;
    Pes unstamped = pes({unit(3, 10)});
    Pes wide = pes({unit(3, 11)});
    wide.pts = (uint64_t{1} << 32) + 5;

    play(stamped.bytes() + longer.bytes() + unstamped.bytes() + wide.bytes());

    EXPECT_EQ(tags(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (const Seen& s : seen)
        EXPECT_EQ(s.length, teletext::unitLength);
    EXPECT_EQ(seen[0].ptsLow, 0x12345678u);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(seen[i].ptsLow, 0x9ABCDEFu) << "every unit of a packet has its time stamp";
    EXPECT_EQ(seen[8].ptsHigh | seen[8].ptsLow, 0u);
    EXPECT_EQ(seen[9].ptsHigh, 1u);
    EXPECT_EQ(seen[9].ptsLow, 5u);
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(PesReaderTest, NonSubtitleUnitsOnlyForFrenchWhenAskedFor) {
    struct Case {
        bool french;
        int fraError;
        bool decoded;
    };
    Bytes packet = pes({unit(2, 1), unit(3, 2)}).bytes();
    std::copy(packet.begin(), packet.end(), reader.pesBuffer);
    for (Case c :
         {Case{true, 2, true}, Case{true, 3, true}, Case{true, 1, false}, Case{false, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "french " << c.french << " fra_error " << c.fraError);
        reader.ordinaryUnitsOnFraError = c.french;
        decoding.options.fraError = c.fraError;
        seen.clear();
        reader.decodePacket(static_cast<int>(packet.size()));
        EXPECT_EQ(tags(), c.decoded ? (std::vector<int>{1, 2}) : (std::vector<int>{2}));
    }
}

namespace {

// A unit as the page decoder would read it: "H888" for a header, "22 text" for a row.
std::string describeUnit(const uint8_t* unit) {
    int a = hamming84(unit[2]), b = hamming84(unit[3]);
    int magazine = (a & 7) == 0 ? 8 : a & 7;
    int packet = (a >> 3) | (b << 1);
    char text[48];
    if (packet == 0) {
        std::snprintf(text, sizeof text, "H%x%x%x", magazine, hamming84(unit[5]),
                      hamming84(unit[4]));
    } else {
        std::string row;
        for (int i = 4; i < teletext::unitLength; ++i)
            row += static_cast<char>(parity7(unit[i]));
        std::snprintf(text, sizeof text, "%d %s", packet, row.substr(0, row.find(' ')).c_str());
    }
    return text;
}

std::vector<std::string> handedOn;
void recordPageUnit(PageDecoderState&, const uint8_t* unit, int) {
    handedOn.push_back(describeUnit(unit));
}

Unit headerOf(int id, int page) {
    return {id, headerUnit(page)};
}
Unit rowOf(int id, int magazine, const std::string& word) {
    return {id, rowUnit(magazine, 22, word + " ")};
}

// One PES packet per entry, laid out over as many transport payloads as its units need.
void decodeEach(PesReader& reader, const std::vector<std::vector<Unit>>& packets) {
    for (const std::vector<Unit>& units : packets) {
        int size = (46 + 46 * static_cast<int>(units.size()) + 183) / 184 * 184;
        Bytes bytes = pes(units, size).bytes();
        std::copy(bytes.begin(), bytes.end(), reader.pesBuffer);
        reader.decodePacket(size);
    }
}

} // namespace

// A subtitle page that some broadcasters send in ordinary units (id 2) only, amid the rest of
// their teletext service: the reader takes ordinary units from the page's first header on, and
// only while no header of the page has come in subtitle units (id 3).
TEST(PesReaderUnitChoice, OrdinaryUnitsCountOnlyForAPageThatComesInNoOthers) {
    struct Case {
        const char* name;
        std::vector<std::vector<Unit>> packets;
        std::vector<std::string> handedOn;
        bool cameInOrdinary;
    };
    Unit serviceHeader = headerOf(2, 0x801), serviceRow = rowOf(2, 8, "Meteo");
    Unit otherMagazine = headerOf(2, 0x188);
    const Case cases[] = {
        {"the page in ordinary units amid the service",
         {{serviceHeader, serviceRow, otherMagazine},
          {headerOf(2, 0x888), rowOf(2, 8, "Ciao"), serviceHeader, serviceRow},
          {otherMagazine, headerOf(2, 0x888), rowOf(2, 8, "Buona")}},
         {"H888", "22 Ciao", "H801", "22 Meteo", "H188", "H888", "22 Buona"},
         true},
        {"the page in subtitle units, the service in ordinary ones",
         {{serviceHeader, serviceRow, headerOf(3, 0x888), rowOf(3, 8, "Ciao")},
          {serviceHeader, serviceRow}},
         {"H888", "22 Ciao"},
         false},
        {"the page in both: ordinary units until its first header in subtitle units",
         {{headerOf(2, 0x888), rowOf(2, 8, "Ciao")},
          {headerOf(3, 0x888), rowOf(3, 8, "Buona"), headerOf(2, 0x888), rowOf(2, 8, "Buona")},
          {serviceHeader, headerOf(2, 0x888), rowOf(2, 8, "Sera")}},
         {"H888", "22 Ciao", "H888", "22 Buona"},
         true},
        {"the page's rows without its header are no sign of it",
         {{rowOf(2, 8, "Ciao"), headerOf(2, 0x889), serviceRow}},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlindContext decoding;
        PageDecoderState decoder(decoding.context());
        decoder.magazine = 8;
        decoder.page = 0x888;
        PesReader reader(decoder, recordPageUnit);
        handedOn.clear();
        decodeEach(reader, c.packets);
        EXPECT_EQ(handedOn, c.handedOn);
        EXPECT_EQ(reader.pageCameInOrdinaryUnits(), c.cameInOrdinary);
        EXPECT_TRUE(reader.pageSeen() || c.handedOn.empty());
    }
}

namespace {

struct BadInput {
    const char* name;
    Bytes stream;
    std::vector<int> tags;           // handed on, in order
    std::vector<std::string> traces; // traced, in order
};

Pes withLength(Pes p, int lengthField) {
    p.lengthField = lengthField;
    return p;
}

Pes damagedStamp() {
    Pes p = pes({unit(3, 1)});
    p.pts = 90000;
    p.headerLength = 0; // announces a time stamp it has no room for
    return p;
}

Pes overrunning() {
    Pes p = pes({unit(3, 1), unit(3, 2)});
    p.units[1].bytes.resize(200, 0x55); // would run past the packet's 184 bytes
    return p;
}

Pes notTeletext() {
    Pes p = pes({unit(3, 1)});
    p.dataIdentifier = 0x99;
    return p;
}

class PesReaderBadInputTest : public PesReaderTest,
                              public ::testing::WithParamInterface<BadInput> {};

} // namespace

TEST_P(PesReaderBadInputTest, SkipsWhatItCannotUseAndReadsOn) {
    const BadInput& c = GetParam();
    play(c.stream + pes({unit(3, 0x7777)}).bytes());
    std::vector<int> expected = c.tags;
    expected.push_back(0x7777); // the packet after the bad part always comes through
    EXPECT_EQ(tags(), expected);
    std::vector<std::string> got = traces();
    auto from = got.begin();
    for (const std::string& line : c.traces) {
        from = std::find(from, got.end(), line);
        EXPECT_NE(from, got.end()) << "missing or out of order: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PesReaderBadInputTest,
    ::testing::Values(
        BadInput{"StrayBytes",
                 garbage(2) + pes({unit(3, 1)}).bytes(),
                 {1},
                 {"Error pes_packet out of sync", "Hopefully in sync again [2]"}},
        BadInput{"GarbageLongerThanOneSearch",
                 garbage(9000) + pes({unit(3, 1)}).bytes(),
                 {1},
                 {"Error pes_packet out of sync", "Error pes_packet out of sync",
                  "Hopefully in sync again [624]"}},
        // 384 bytes: the missing 200 are no whole number of units; the tail is skipped as garbage.
        BadInput{"MissingPartNotWholeUnits",
                 withLength(pes({unit(3, 1)}, 384), 378).bytes() + pes({unit(3, 2)}).bytes(),
                 {2},
                 {"Pes frame fragment error", "Error pes_packet out of sync",
                  "Hopefully in sync again [200]"}},
        // 9200 bytes: 8096 fit the buffer (175 whole units), the other 1104 are skipped.
        BadInput{"PacketLongerThanTheBuffer",
                 packetOfUnits(9200, 1).bytes(),
                 range(1, 175),
                 {"Pes fragmention to big", "Error pes_packet out of sync",
                  "Hopefully in sync again [1104]"}},
        BadInput{"UnitRunningPastThePacket", overrunning().bytes(), {1}, {}},
        BadInput{"NotTeletext", notTeletext().bytes(), {}, {}}),
    [](const ::testing::TestParamInfo<BadInput>& p) { return std::string(p.param.name); });

TEST_F(PesReaderTest, DamagedTimeStampIsNoTimeStamp) {
    play(damagedStamp().bytes());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ptsHigh | seen[0].ptsLow, 0u);
}

TEST_F(PesReaderTest, ShortFirstReadGoesOnWhenThePacketIsComplete) {
    // Each part is read before the next is written, so the reads come out short.
    startReading();
    feed(pes({unit(3, 1)}, 100).bytes());
    ASSERT_TRUE(waitUntil([this] { return drained(); }));
    feed(withLength(pes({unit(3, 2)}, 100), 362).bytes()); // short, and the rest never follows
    ASSERT_TRUE(waitUntil([this] { return drained(); }));
    feed(pes({unit(3, lastTag)}).bytes());
    ASSERT_TRUE(waitUntil([] { return lastUnitSeen.load(std::memory_order_acquire); }));
    stop();
    EXPECT_EQ(tags(), (std::vector<int>{1, lastTag}));
    std::vector<std::string> got = traces();
    EXPECT_EQ(std::count(got.begin(), got.end(), "SIZE Problem"), 2);
    EXPECT_NE(std::find(got.begin(), got.end(), "Pes frame fragment error"), got.end());
}

TEST_F(PesReaderTest, StopEndsAReadThatWaitsForTheStream) {
    startReading();
    feed(pes({unit(3, 1)}).bytes());
    ASSERT_TRUE(waitUntil([this] { return drained(); }));
    std::this_thread::sleep_for(50ms); // let it settle into the next read
    stop();                            // would hang if the waiting read were not woken
    EXPECT_EQ(reader.stopFlag.load(), 2) << "the reader counts the flag up as it ends";
}
