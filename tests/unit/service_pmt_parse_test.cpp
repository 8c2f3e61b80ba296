/*
 * Tests of the PMT section parser, where readPmtHeader checks a section and fills its header, and
 * parseStreamLoop then walks the elementary streams into a PmtInfo of audio entries, a teletext
 * pid and subtitle pages. Sections come either from a real recording, reassembled packet by
 * packet, or are built with PmtSection. Each one is copied into a heap block of exactly its size
 * so that AddressSanitizer catches any read past its end. The global settings.fraError selects a
 * repair of decimal teletext pages and is reset after each test. readBits and normaliseLanguage,
 * which the parser relies on, are tested on their own.
 */
#include "service/pmt_parse.h"

#include "config/settings.h"
#include "service/language_alias.h"
#include "service/read_bits.h"
#include "support/pmt_sections.h"
#include "support/trace_capture.h"
#include "transport/transport_stream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace testing_support;

namespace {

// The section in a heap block of exactly its size, so that AddressSanitizer sees any read past it.
struct ExactCopy {
    explicit ExactCopy(const Bytes& bytes) : size(static_cast<int>(bytes.size())) {
        // One byte is allocated for an empty section, but size stays 0, so the parser is told
        // there is nothing to read.
        data.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::unique_ptr<uint8_t[]> data;
    int size;
};

// Parses a section as the PMT watch does; false when the header was refused.
bool parse(const Bytes& bytes, PmtInfo& info, int pmtPid = 0xA0) {
    ExactCopy copy(bytes);
    PmtSectionHeader header;
    if (readPmtHeader(copy.data.get(), copy.size, header) != 0)
        return false;
    parseStreamLoop(info, pmtPid, copy.data.get(), header);
    return true;
}

// The packets of pid 160 are fed to the assembler, which keeps the first section whose table id
// byte is 0x02, the PMT table id. The loop stops as soon as one is kept. A recording that cannot
// be loaded gives an empty result, which the callers' ASSERT catches.
Bytes frenchRecordingPmt() {
    ts::Recording recording;
    std::string error;
    if (!recording.load(dataPath("fr-teletext-889.ts"), error))
        return {};
    Bytes pmt;
    ts::SectionAssembler assembler([&](ts::Section&& s) {
        if (pmt.empty() && s.bytes[0] == 0x02)
            pmt = s.bytes;
    });
    for (size_t i = 0; i < recording.packetCount() && pmt.empty(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(recording.packetBytes(i), packet) && packet.pid == 160)
            assembler.feed(packet);
    }
    return pmt;
}

// Traces go to the serial console of a temporary root, so tests can read them.
class PmtParse : public ::testing::Test {
  protected:
    // The teletext cases change fraError, a global setting, so it is set back to 0 after every
    // test.
    void TearDown() override { settings.fraError = 0; }
    TraceCapture trace;
};

} // namespace

TEST(ReadBits, ReadsBigEndianFieldsAtAnyOffset) {
    // Fields are read from the most significant bit of the first byte onward. Offset 12 with width
    // 12 takes the low four bits of 0x2D and all of 0xE4, giving 0xDE4. Offset 11 with width 13
    // adds bit 11, the fourth bit of 0x2D, which is 0, so the value is the same.
    const uint8_t bytes[] = {0xB0, 0x2D, 0xE4, 0x25, 0xF0, 0x0C, 0x80};
    struct Case {
        unsigned offset, width, expected;
    } cases[] = {
        {0, 8, 0xB0},        {12, 12, 0xDE4}, {11, 13, 0xDE4}, // spans a byte border
        {0, 1, 1},           {1, 1, 0},       {42, 5, 0x06},   {3, 32, 0x816F212F},
        {0, 32, 0xB02DE425}, {55, 1, 0},      {48, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readBits(bytes, c.offset, c.width), c.expected) << c.offset << "/" << c.width;
}

// Only the first three characters count, so "gerx" is stored as "deu", and matching is case
// sensitive, so "GER" stays as it is. Codes that are already configured, or unknown, pass through
// unchanged.
TEST(NormaliseLanguage, StoresStreamCodesUnderTheConfiguredOnes) {
    struct Case {
        const char* stream;
        const char* stored;
    } cases[] = {{"esl", "spa"}, {"ger", "deu"}, {"nla", "dut"}, {"fre", "fra"}, {"sve", "swe"},
                 {"deu", "deu"}, {"GER", "GER"}, {"qad", "qad"}, {"gerx", "deu"}};
    for (const Case& c : cases) {
        char out[8];
        // The '*' fill would show if normaliseLanguage failed to write a terminator after the
        // code.
        std::memset(out, '*', sizeof out);
        normaliseLanguage(out, c.stream);
        EXPECT_STREQ(out, c.stored) << c.stream;
    }
}

TEST_F(PmtParse, FrenchRecordingListsItsAudioAndOnlyTheSubtitlePage) {
    Bytes pmt = frenchRecordingPmt();
    ASSERT_FALSE(pmt.empty());
    PmtInfo info;
    ASSERT_TRUE(parse(pmt, info, 160));
    ExactCopy copy(pmt);
    PmtSectionHeader header;
    ASSERT_EQ(readPmtHeader(copy.data.get(), copy.size, header), 0);
    EXPECT_EQ(header.version, 2);

    EXPECT_EQ(info.pmtPid, 160);
    // The single teletext stream gives the pid, and its one listed page is magazine 8, page 0x889.
    EXPECT_EQ(info.teletextPid, 0x42C);
    ASSERT_EQ(info.subtitleCount, 1); // the type 5 page of the hearing impaired is not listed
    EXPECT_STREQ(info.subtitles[0].language, "fra");
    EXPECT_EQ(info.subtitles[0].magazine, 8);
    EXPECT_EQ(info.subtitles[0].page, 0x889);
    ASSERT_EQ(info.audioCount, 4);
    // The four audio streams keep the stream order, each with stream type 4 and channel 1, as
    // single-language streams get.
    const char* languages[] = {"fra", "eng", "deu", "qad"};
    const int pids[] = {0x425, 0x426, 0x427, 0x42B};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(info.audio[i].language, languages[i]);
        EXPECT_EQ(info.audio[i].pid, pids[i]);
        EXPECT_EQ(info.audio[i].streamType, 4);
        EXPECT_EQ(info.audio[i].channel, 1);
    }
    // The teletext stream's trace line appears once, so parsing logs it only once.
    EXPECT_EQ(trace.count("   TeleText stream [0x042c]"), 1);
}

TEST_F(PmtParse, TeletextEntriesGiveSubtitlePages) {
    // An entry is language, type, magazine and page, and the listed page is magazine * 0x100 +
    // page, with magazine 0 counting as 8. With fraError 1 and language fra, a page written in
    // decimal such as 88 is read as 0x88, giving 0x888; without the repair, 88 is 0x58 and gives
    // 0x858. fraError 2 repairs nothing. The language is normalised first, so "fre" is repaired
    // too. Only type 2 entries are listed.
    struct Case {
        const char* name;
        int fraError;
        TeletextPage entry;
        int count;
        const char* language;
        int page;
    } cases[] = {
        {"magazine 0 is 8", 0, {"deu", 2, 0, 0x88}, 1, "deu", 0x888},
        {"magazine kept", 0, {"deu", 2, 1, 0x50}, 1, "deu", 0x150},
        {"alias applied", 0, {"ger", 2, 3, 0x77}, 1, "deu", 0x377},
        {"decimal page repaired", 1, {"fra", 2, 0, 88}, 1, "fra", 0x888},
        {"BCD page left alone", 1, {"fra", 2, 0, 0x88}, 1, "fra", 0x888},
        {"repair after alias", 1, {"fre", 2, 0, 88}, 1, "fra", 0x888},
        {"repair only for fra", 1, {"deu", 2, 0, 88}, 1, "deu", 0x858},
        {"repair only when asked", 2, {"fra", 2, 0, 88}, 1, "fra", 0x858},
        {"initial page not listed", 0, {"fra", 1, 0, 0x00}, 0, "", 0},
        {"hearing impaired not listed", 0, {"fra", 5, 0, 0x88}, 0, "", 0},
    };
    for (const Case& c : cases) {
        settings.fraError = c.fraError;
        PmtInfo info;
        ASSERT_TRUE(
            parse(PmtSection().stream(6, 0x42C, teletextDescriptor({c.entry})).bytes(), info))
            << c.name;
        EXPECT_EQ(info.teletextPid, 0x42C) << c.name;
        ASSERT_EQ(info.subtitleCount, c.count) << c.name;
        if (c.count) {
            EXPECT_STREQ(info.subtitles[0].language, c.language) << c.name;
            EXPECT_EQ(info.subtitles[0].page, c.page) << c.name;
            EXPECT_EQ(info.subtitles[0].type, 2) << c.name;
        }
    }
}

TEST_F(PmtParse, StreamsAreSortedByTypeAndTheLastTeletextStreamWins) {
    // Subtitle pages from both teletext streams add up, but the pid is the last teletext stream's.
    // A type 6 stream with only a language descriptor adds no audio. The two-language stream gives
    // channels 0 and 2, and a single language gives channel 1. The three-byte 0x0A descriptor is
    // not taken, so the stream's language is "nla", stored as "dut".
    Bytes section = PmtSection()
                        .stream(0x1B, 0x424, languageDescriptor({"fra"})) // video: skipped
                        .stream(6, 0x500, teletextDescriptor({{"deu", 2, 1, 0x50}}))
                        .stream(3, 0x510, languageDescriptor({"deu", "eng"}))
                        .stream(6, 0x520, languageDescriptor({"eng"})) // AC-3 style: not listed
                        .stream(6, 0x530, teletextDescriptor({{"fra", 2, 0, 0x89}}))
                        .stream(4, 0x540,
                                concat({descriptor(0x0A, {'i', 't', 'a'}), // length 3
                                        languageDescriptor({"nla"})}))
                        .bytes();
    PmtInfo info;
    ASSERT_TRUE(parse(section, info));
    EXPECT_EQ(info.teletextPid, 0x530);
    ASSERT_EQ(info.subtitleCount, 2);
    EXPECT_EQ(info.subtitles[0].page, 0x150);
    EXPECT_EQ(info.subtitles[1].page, 0x889);
    ASSERT_EQ(info.audioCount, 3);
    EXPECT_STREQ(info.audio[0].language, "deu");
    EXPECT_EQ(info.audio[0].channel, 0);
    EXPECT_STREQ(info.audio[1].language, "eng");
    EXPECT_EQ(info.audio[1].channel, 2);
    EXPECT_EQ(info.audio[1].pid, 0x510);
    EXPECT_EQ(info.audio[1].streamType, 3);
    EXPECT_STREQ(info.audio[2].language, "dut");
    EXPECT_EQ(info.audio[2].channel, 1);
    EXPECT_EQ(info.audio[2].streamType, 4);
}

TEST_F(PmtParse, ListsKeepTheirFirstEightEntries) {
    std::vector<TeletextPage> pages;
    for (int i = 0; i < 10; ++i)
        pages.push_back({"swe", 2, 1, 0x10 + i});
    PmtSection section;
    section.stream(6, 0x300, teletextDescriptor(pages));
    // Seven single languages, then a pair that fills the eighth place, then one more stream.
    for (int i = 0; i < 7; ++i)
        section.stream(4, 0x100 + i, languageDescriptor({"eng"}));
    // In the pair, "deu" takes the eighth audio place with channel 0. "fra" and the following
    // "ita" find no room, which gives the two "No space" traces.
    section.stream(3, 0x200, languageDescriptor({"deu", "fra"}));
    section.stream(3, 0x201, languageDescriptor({"ita"}));
    PmtInfo info;
    ASSERT_TRUE(parse(section.bytes(), info));
    ASSERT_EQ(info.subtitleCount, 8);
    EXPECT_EQ(info.subtitles[7].page, 0x117);
    ASSERT_EQ(info.audioCount, 8);
    EXPECT_STREQ(info.audio[7].language, "deu");
    EXPECT_EQ(info.audio[7].channel, 0);
    EXPECT_EQ(trace.count("No space to save audio language"), 2);
}

TEST_F(PmtParse, MalformedSectionsAreRefusedOrCutAtTheBadLength) {
    Bytes good = PmtSection()
                     .stream(4, 0x101, languageDescriptor({"eng"}))
                     .stream(6, 0x300, teletextDescriptor({{"swe", 2, 1, 0x77}}))
                     .bytes();
    // The section is taken by value, so good stays unchanged for the other cases.
    auto withByte = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes section;
        bool accepted;
        int audioCount, teletextPid, subtitleCount;
    } cases[] = {
        {"well formed", good, true, 1, 0x300, 1},
        {"empty", {}, false, 0, 0, 0},
        {"other table", withByte(good, 0, 0x42), false, 0, 0, 0},
        {"shorter than its header", Bytes(good.begin(), good.begin() + 11), false, 0, 0, 0},
        {"cut before its end", Bytes(good.begin(), good.end() - 1), false, 0, 0, 0},
        {"section length below the header", withByte(good, 2, 12), false, 0, 0, 0},
        {"program info past the section", withByte(good, 11, 0xFF), false, 0, 0, 0},
        // ES_info_length of the second stream claims a byte more than the loop holds.
        {"stream info past the loop", withByte(good, 12 + 5 + 6 + 4, 0x0C), true, 1, 0, 0},
        // The teletext descriptor's length claims a byte more than its stream info.
        {"descriptor past its loop", withByte(good, 12 + 5 + 6 + 5 + 1, 0x06), true, 1, 0, 0},
        {"empty teletext descriptor",
         PmtSection()
             .stream(6, 0x300, concat({descriptor(0x56, {}), descriptor(0x0A, {})}))
             .bytes(),
         true, 0, 0x300, 0},
        {"teletext entry cut short",
         PmtSection()
             .stream(6, 0x300, descriptor(0x56, {'s', 'w', 'e', 0x11, 0x77, 's', 'w'}))
             .bytes(),
         true, 0, 0x300, 1},
        {"trailing bytes in the loop",
         PmtSection().stream(4, 0x101, languageDescriptor({"eng"})).rawLoop({0x06, 0xE3}).bytes(),
         true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        PmtInfo info;
        EXPECT_EQ(parse(c.section, info), c.accepted) << c.name;
        EXPECT_EQ(info.audioCount, c.audioCount) << c.name;
        EXPECT_EQ(info.teletextPid, c.teletextPid) << c.name;
        EXPECT_EQ(info.subtitleCount, c.subtitleCount) << c.name;
    }
}

// Every single corrupted byte and every truncation of a real section: nothing is read outside
// the section (AddressSanitizer watches) and the lists stay within their bounds.
TEST_F(PmtParse, NoCorruptionOfTheRecordingReadsOutsideTheSection) {
    Bytes pmt = frenchRecordingPmt();
    ASSERT_FALSE(pmt.empty());
    // Trace level 0 silences the many traces the corrupted sections below would produce.
    settings.traceLevel = 0;
    // Every prefix of the section is refused, and only the whole section is accepted.
    for (size_t n = 0; n <= pmt.size(); ++n) {
        PmtInfo info;
        EXPECT_EQ(parse(Bytes(pmt.begin(), pmt.begin() + n), info), n == pmt.size()) << n;
    }
    for (size_t at = 0; at < pmt.size(); ++at) {
        // Whether a corrupted section is accepted is not checked; only the list counts must stay
        // within their maximums.
        for (uint8_t value : {0x00, 0x7F, 0xFF}) {
            Bytes bad = pmt;
            bad[at] = value;
            PmtInfo info;
            parse(bad, info);
            EXPECT_LE(info.audioCount, maxAudioEntries);
            EXPECT_LE(info.subtitleCount, maxSubtitleEntries);
        }
    }
}
