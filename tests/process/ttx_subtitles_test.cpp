// quilp_ttx, the offline subtitle program, run as a user runs it: on the French recording against
// an independent decoder's SRT, on streams made with the teletext encoder for the cases a real
// recording may not show, on damaged streams, and on inputs it must refuse.

#include "support/receiver_root.h"
#include "support/teletext_encoder.h"
#include "support/teletext_recording.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>

using namespace testing_support;

namespace {

// PTS and PCR values count a 90 kHz clock, so one second is 90000 ticks and 40 ms is 3600.
constexpr uint64_t second = 90000;
// The made streams start ten seconds into the clock. The times written out count from the stream's
// first time stamp, so a page sent at firstPts + 2 * second shows as 00:00:02,000.
constexpr uint64_t firstPts = 10 * second;

// The exit status, standard output and standard error of one run of the offline program.
struct ToolRun {
    int status;
    std::string out, err;
};

// Starts quilp_ttx inside the receiver root and waits up to a minute for it to exit. The output is
// read only after the exit, so it is the whole of what the run wrote.
ToolRun runTool(ReceiverRoot& root, const std::vector<std::string>& arguments) {
    Process& tool = root.start("quilp_ttx", arguments);
    int status = tool.waitExit(std::chrono::seconds(60));
    return {status, tool.standardOutput(), tool.standardError()};
}

struct SrtEntry {
    long startMs, endMs;
    std::string text;
};

// Turns an SRT time "HH:MM:SS,mmm" into milliseconds. For example, "00:01:02,500" gives ((0 * 60 +
// 1) * 60 + 2) * 1000 + 500 = 62500.
long milliseconds(const std::string& time) {
    int h, m, s, ms;
    std::sscanf(time.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
    return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

// Reads SRT blocks as a number line, a times line and text lines up to a blank line. Blank lines
// between blocks are skipped. The text lines of a block are joined with newlines.
std::vector<SrtEntry> parseSrt(const std::string& srt) {
    std::vector<SrtEntry> entries;
    std::istringstream in(srt);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::string times;
        std::getline(in, times); // after the number
        // The start time fills the first 12 characters. The end time begins at 17, after the 5
        // characters of " --> ".
        SrtEntry entry{milliseconds(times.substr(0, 12)), milliseconds(times.substr(17, 12)), ""};
        while (std::getline(in, line) && !line.empty())
            entry.text += (entry.text.empty() ? "" : "\n") + line;
        entries.push_back(entry);
    }
    return entries;
}

using Units = std::vector<std::vector<uint8_t>>;

// A page header whose erase flag clears the page. It carries the national option that picks the
// character set for the page's rows.
HeaderControl erasing(int nationalOption = 0) {
    HeaderControl control;
    control.erase = true;
    control.nationalOption = nationalOption;
    return control;
}

// Row 20 and, when given, row 22 of page 889 after an erasing header.
Units page889(const std::string& row20, const std::string& row22 = "", int option = 0) {
    // The header comes before the rows: rows belong to the last header of their magazine, magazine
    // 8 here.
    Units units{headerUnit(0x889, erasing(option)), rowUnit(8, 20, row20)};
    if (!row22.empty())
        units.push_back(rowUnit(8, 22, row22));
    return units;
}

// Wraps the text in the control bytes a subtitle row opens and closes with. The colours test shows
// that a row opened with 0x0d comes out in double height inside its box.
std::string boxed(const std::string& text) {
    return "\x0d\x0b\x0b" + text + "\x0a\x0a";
}

// Declared here and defined further down, beside readBytes.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The stream without its programme tables, as a teletext PID cut out of a multiplex.
std::vector<uint8_t> withoutTables(const std::vector<uint8_t>& bytes) {
    // Walks the bytes in 188-byte transport packets. A trailing piece shorter than a packet is
    // dropped, because the loop needs at + 188 to fit.
    std::vector<uint8_t> kept;
    for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        // The 13-bit PID is the low five bits of byte 1 followed by byte 2. PID 0 carries the PAT,
        // and pmtPid carries the recording's PMT.
        int pid = (bytes[at + 1] & 0x1F) << 8 | bytes[at + 2];
        if (pid != 0 && pid != TeletextRecording::pmtPid)
            kept.insert(kept.end(), bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(at + 188));
    }
    return kept;
}

// Other pages of magazine 8 around the subtitle page, as a whole teletext service sends them.
Units servicePage(int page, const std::string& text) {
    // Marked as not a subtitle page, so its rows are the ordinary teletext the subtitle page must
    // be picked out from.
    HeaderControl ordinary;
    ordinary.subtitle = false;
    Units units{headerUnit(page, ordinary)};
    // Rows 1, 4, 7, …, 22: eight rows in all. The magazine is the page's high byte, so page 0x801
    // puts its rows in magazine 8 beside page 888.
    for (int row = 1; row <= 22; row += 3)
        units.push_back(rowUnit(page >> 8, row, text));
    return units;
}

// Joins unit lists in the order given. One PES packet can then carry service pages around the
// subtitle page.
Units concatUnits(std::initializer_list<Units> parts) {
    Units all;
    for (const Units& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One made stream and what the program must do with it. srt must match standard output exactly,
// and status must match the exit code. says must occur in standard error; an empty says matches
// any error text.
struct StreamCase {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<std::string> options;
    const char* srt;
    int status;
    const char* says; // on standard error
};

std::vector<StreamCase> streamCases() {
    // Each case is built once here, and MadeStreamsGiveTheirSubtitles runs them in this order.
    std::vector<StreamCase> cases;
    auto add = [&](const char* name, const TeletextRecording& stream,
                   std::vector<std::string> options, const char* srt, int status = 0,
                   const char* says = "") {
        // add keeps the PAT and PMT the recording writes, so page choice can go by the programme
        // tables.
        cases.push_back({name, stream.bytes(), options, srt, status, says});
    };
    auto addBare = [&](const char* name, const TeletextRecording& stream,
                       std::vector<std::string> options, const char* srt, int status,
                       const char* says) {
        // addBare strips both tables with withoutTables. The program must then find the teletext
        // PID from the packets' content.
        cases.push_back({name, withoutTables(stream.bytes()), options, srt, status, says});
    };

    // The empty first packet sets the zero time. The page sent two seconds later therefore starts
    // at 00:00:02 and ends at the erasing header three seconds after it.
    add("French characters from the header's national option",
        TeletextRecording()
            .packet(firstPts, {})
            .packet(firstPts + 2 * second, page889(boxed("Gar\x7Eon, o\x5D \x5Ctes-vous ?"),
                                                   boxed("D\x23j\x40 l\x40 !"), 4))
            .packet(firstPts + 5 * second, {headerUnit(0x889, erasing(4))}),
        {}, "1\n00:00:02,000 --> 00:00:05,000\nGarçon, où êtes-vous ?\nDéjà là !\n\n");

    // Each page takes the national option of its own header. The second header's erasure ends the
    // first subtitle at 1 s and starts the second.
    add("German and Swedish sets, one page after the other",
        TeletextRecording()
            .packet(firstPts, page889(boxed("Gr\x7D\x7E"
                                            "e aus M\x7Dnchen"),
                                      "", 1))
            .packet(firstPts + second, page889(boxed("\x5Br du h\x7Br?"), "", 2))
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing(2))}),
        {},
        "1\n00:00:00,000 --> 00:00:01,000\nGrüße aus München\n\n"
        "2\n00:00:01,000 --> 00:00:02,000\nÄr du här?\n\n");

    // The colour codes between the words each become one space. The leading and trailing control
    // bytes leave nothing at the ends of the line.
    add("colour changes and double height read as the spaces they take",
        TeletextRecording()
            .packet(firstPts, page889("\x0d\x0b\x0b\x01Red\x02Green\x07White\x0a"))
            .packet(firstPts + 3 * second, {headerUnit(0x889, erasing())}),
        {}, "1\n00:00:00,000 --> 00:00:03,000\nRed Green White\n\n");

    // Column 5 of row 20 becomes e with an acute mark, column 9 the G2 letter O with a stroke.
    add("packet-26 placements over the row's characters",
        TeletextRecording()
            .packet(firstPts, {headerUnit(0x889, erasing()),
                               enhancementUnit(8, {triplet(60, 4, 0), triplet(5, 0x12, 'e'),
                                                   triplet(9, 15, 0x69)}),
                               rowUnit(8, 20,
                                       "\x0b\x0b"
                                       "Cafe a Oslo\x0a")})
            .packet(firstPts + second, {headerUnit(0x889, erasing())}),
        {}, "1\n00:00:00,000 --> 00:00:01,000\nCafé a Øslo\n\n");

    // A header that erases and brings no rows closes the subtitle. Nothing is written for the two
    // empty seconds between "One" and "Two".
    add("an erasure without rows ends the subtitle",
        TeletextRecording()
            .packet(firstPts, page889(boxed("One")))
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing())})
            .packet(firstPts + 4 * second, page889(boxed("Two")))
            .packet(firstPts + 5 * second, {headerUnit(0x889, erasing())}),
        {},
        "1\n00:00:00,000 --> 00:00:02,000\nOne\n\n"
        "2\n00:00:04,000 --> 00:00:05,000\nTwo\n\n");

    // Rows follow the last header of their magazine: those of page 888 are not page 889's.
    add("a page interrupted by another of its magazine",
        TeletextRecording()
            .packet(firstPts, page889(boxed("First")))
            .packet(firstPts + second,
                    {headerUnit(0x888, erasing()), rowUnit(8, 22, boxed("Other"))})
            .packet(firstPts + 2 * second,
                    {headerUnit(0x889, HeaderControl()), rowUnit(8, 22, boxed("Second"))})
            .packet(firstPts + 3 * second, {headerUnit(0x889, erasing())}),
        {}, "1\n00:00:00,000 --> 00:00:03,000\nFirst\nSecond\n\n");

    // The rows come back 40 ms and 80 ms after the erasure, identical to the page before it. The
    // expected output is one entry from 0 to 4 s, not a break at 2 s.
    add("a page sent again with its erasure in a packet of its own stays one subtitle",
        TeletextRecording()
            .packet(firstPts, page889(boxed("Again"), boxed("and again")))
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing())})
            .packet(firstPts + 2 * second + 3600, {rowUnit(8, 20, boxed("Again"))})
            .packet(firstPts + 2 * second + 7200, {rowUnit(8, 22, boxed("and again"))})
            .packet(firstPts + 4 * second, {headerUnit(0x889, erasing())}),
        {}, "1\n00:00:00,000 --> 00:00:04,000\nAgain\nand again\n\n");

    // PTS values have 33 bits, so the clock wraps to zero at 2^33.
    const uint64_t wrap = uint64_t{1} << 33;
    // From wrap - second to second is two seconds of clock, not a jump backwards. The page
    // therefore starts at 00:00:02 and ends one second later.
    add("times go on across the wrap of the 33-bit clock",
        TeletextRecording()
            .packet(wrap - second, {})
            .packet(second, page889(boxed("After the wrap")))
            .packet(2 * second, {headerUnit(0x889, erasing())}),
        {}, "1\n00:00:02,000 --> 00:00:03,000\nAfter the wrap\n\n");

    // The PMT entries read as language, type, magazine and page. The listing test names type 5 as
    // subtitles for the hearing impaired and type 2 as subtitles. In --text format, start and end
    // are written with dots. A second row goes on a line indented by the 28 characters of the two
    // times and their gaps.
    add("the hearing-impaired page chosen by number, in timed text",
        TeletextRecording(0x100, {{"fra", 5, 0, 0x88}, {"fra", 2, 0, 0x89}})
            .packet(firstPts, page889(boxed("Subtitle")))
            .packet(firstPts + second,
                    {headerUnit(0x888, erasing()), rowUnit(8, 20, boxed("(Door slams)")),
                     rowUnit(8, 22, boxed("Who is there?"))})
            .packet(firstPts + 2 * second, {headerUnit(0x888, erasing())}),
        {"--page", "888", "--text"},
        "00:00:01.000  00:00:02.000  (Door slams)\n"
        "                            Who is there?\n");

    // Both pages arrive at the same time stamp. Only page 150, from magazine 1 with header 0x150,
    // answers --language ger, so the French page is left out.
    add("a language the PMT writes in its other form",
        TeletextRecording(0x100, {{"ger", 2, 1, 0x50}, {"fre", 2, 0, 0x89}})
            .packet(firstPts, {headerUnit(0x150, erasing(1)), rowUnit(1, 20, boxed("Deutsch"))})
            .packet(firstPts, page889(boxed("Fran\x7E"
                                            "ais"),
                                      "", 4))
            .packet(firstPts + second,
                    {headerUnit(0x150, erasing(1)), headerUnit(0x889, erasing())}),
        {"--language", "ger"}, "1\n00:00:00,000 --> 00:00:01,000\nDeutsch\n\n");

    // As the daemon starts a new session for a changed service: the old page leaves the screen.
    add("a new PMT moves the subtitles to another PID and page",
        TeletextRecording()
            .packet(firstPts, page889(boxed("Old")))
            .packet(firstPts + second, {})
            .reannounce(0x101, {{"fra", 2, 7, 0x77}})
            .packet(firstPts + 2 * second,
                    {headerUnit(0x777, erasing()), rowUnit(7, 20, boxed("New"))})
            .packet(firstPts + 3 * second, {headerUnit(0x777, erasing())}),
        {},
        "1\n00:00:00,000 --> 00:00:01,000\nOld\n\n"
        "2\n00:00:02,000 --> 00:00:03,000\nNew\n\n");

    // The final 0x02 marks that packet's units as ordinary teletext rather than subtitle units.
    // The expected output holds its page as a second subtitle because --all-units is given.
    add("ordinary teletext units only when asked for",
        TeletextRecording()
            .packet(firstPts, page889(boxed("Subtitle unit")))
            .packet(firstPts + second, page889(boxed("Ordinary unit")), 0x02)
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing())}),
        {"--all-units"},
        "1\n00:00:00,000 --> 00:00:01,000\nSubtitle unit\n\n"
        "2\n00:00:01,000 --> 00:00:02,000\nOrdinary unit\n\n");

    // Here the subtitle page comes only in ordinary units among service pages 801 and 802. It is
    // still decoded without --all-units, and a notice on standard error says how it came.
    add("a subtitle page sent only in ordinary units, amid a whole service",
        TeletextRecording(0x100, {{"ita", 2, 0, 0x88}})
            .packet(firstPts, concatUnits({servicePage(0x801, "Meteo"),
                                           {headerUnit(0x888, erasing(3)),
                                            rowUnit(8, 22, boxed("Buongiorno"))},
                                           servicePage(0x802, "Sport")}),
                    0x02)
            .packet(firstPts + 2 * second,
                    concatUnits({servicePage(0x801, "Meteo"), {headerUnit(0x888, erasing(3))}}),
                    0x02),
        {"--language", "ita"}, "1\n00:00:00,000 --> 00:00:02,000\nBuongiorno\n\n", 0,
        "page 888 came in ordinary teletext data units");

    // Page 889 is announced but never sent. The announced hearing-impaired page 888 of the same
    // language gives the subtitles, and the run still succeeds.
    add("the hearing-impaired page stands in for an announced page that never comes",
        TeletextRecording(0x100, {{"fra", 2, 0, 0x89}, {"fra", 5, 0, 0x88}})
            .packet(firstPts, {headerUnit(0x888, erasing()), rowUnit(8, 22, boxed("(Rires)"))})
            .packet(firstPts + second, {headerUnit(0x888, erasing())}),
        {"--language", "fra"}, "1\n00:00:00,000 --> 00:00:01,000\n(Rires)\n\n", 0,
        "page 888, for the hearing impaired in fra, stands in for it");

    // No French page arrives, so the run fails with status 1. The error names the pages that did
    // carry subtitles, with the option that would choose each one.
    add("nothing of the language comes: the pages that did are named with their options",
        TeletextRecording(0x100, {{"fra", 2, 0, 0x89}, {"deu", 2, 1, 0x50}})
            .packet(firstPts, {headerUnit(0x150, erasing(1)), rowUnit(1, 22, boxed("Hallo"))}),
        {"--language", "fra"}, "", 1,
        "page 889 never appears on PID 0x0100; pages that carried subtitles: 150 (deu, "
        "subtitles): --language deu");

    // The PMT announces no Danish subtitle page. Of the two unannounced pages, 777 is chosen: its
    // header's national option 2 is the Swedish set in the German and Swedish case. Page 555, with
    // option 4, is left out.
    add("an unannounced subtitle page whose national characters fit the language",
        TeletextRecording(0x100, {{"dan", 1, 1, 0x00}})
            .packet(firstPts, {headerUnit(0x555, erasing(4)), rowUnit(5, 22, boxed("Oui"))})
            .packet(firstPts, {headerUnit(0x777, erasing(2)), rowUnit(7, 22, boxed("Ja"))})
            .packet(firstPts + second,
                    {headerUnit(0x555, erasing(4)), headerUnit(0x777, erasing(2))}),
        {"--language", "dan"}, "1\n00:00:00,000 --> 00:00:01,000\nJa\n\n", 0,
        "the programme tables announce no subtitle page in dan: page 777");

    // With the tables gone, the only teletext PID is found from its packets, and the page is given
    // with --page.
    addBare("no programme tables: --page on the one teletext PID found by its content",
            TeletextRecording(0x1234)
                .packet(firstPts, page889(boxed("Bare")))
                .packet(firstPts + second, {headerUnit(0x889, erasing())}),
            {"--page", "889"}, "1\n00:00:00,000 --> 00:00:01,000\nBare\n\n", 0,
            "read from teletext PID 0x1234, found by its content");

    // reannounce moves the later packets to PID 0x1235. Page 889 then appears on two PIDs, and the
    // run stops with status 1, asking for --pid.
    addBare("no programme tables: the page on two teletext PIDs wants --pid",
            TeletextRecording(0x1234)
                .packet(firstPts, page889(boxed("One")))
                .reannounce(0x1235, {})
                .packet(firstPts + second, page889(boxed("Other"))),
            {"--page", "889"}, "", 1,
            "page 889 appears on several teletext PIDs (0x1234, 0x1235): choose one with --pid");

    // A header of another page of the magazine after the page's own, in one PES packet.
    add("what is written proves the page appeared",
        TeletextRecording()
            .packet(firstPts, {headerUnit(0x889, erasing()), rowUnit(8, 22, boxed("Seen")),
                               headerUnit(0x801, erasing())})
            .packet(firstPts + second, {headerUnit(0x889, erasing())}),
        {"--pid", "0x100", "--page", "889"}, "1\n00:00:00,000 --> 00:00:01,000\nSeen\n\n");

    // The third packet's stamp is nine hours ahead, and the next packet is back at +4 s. The lone
    // jump is set aside, and "Two" starts at 2 s, the time reached before it.
    add("a lone corrupt time stamp moves nothing",
        TeletextRecording()
            .packet(firstPts, page889(boxed("One")))
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing())})
            .packet(firstPts + 9 * 3600 * second, page889(boxed("Two")))
            .packet(firstPts + 4 * second, {headerUnit(0x889, erasing())}),
        {},
        "1\n00:00:00,000 --> 00:00:02,000\nOne\n\n"
        "2\n00:00:02,000 --> 00:00:04,000\nTwo\n\n");

    // Here the PCR sent just before the outlying packet reads +3 s. "Two" takes that time and runs
    // to the erasure at 4.5 s.
    add("a lone corrupt time stamp the PCR denies keeps the packet's own time",
        TeletextRecording()
            .clockReference(firstPts - second / 2)
            .packet(firstPts, page889(boxed("One")))
            .clockReference(firstPts + 2 * second)
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing())})
            .clockReference(firstPts + 3 * second)
            .packet(firstPts + 5 * 3600 * second, page889(boxed("Two")))
            .clockReference(firstPts + 4 * second)
            .packet(firstPts + 4 * second + second / 2, {headerUnit(0x889, erasing())}),
        {},
        "1\n00:00:00,000 --> 00:00:02,000\nOne\n\n"
        "2\n00:00:03,000 --> 00:00:04,500\nTwo\n\n");

    // After the seven-hour step the following packet keeps the new clock. The step is treated as a
    // discontinuity: "After" starts at 2 s, the time reached before the step, and keeps its
    // one-second length.
    add("a clock step that persists is a discontinuity without a gap",
        TeletextRecording()
            .packet(firstPts, page889(boxed("Before")))
            .packet(firstPts + 2 * second, {headerUnit(0x889, erasing())})
            .packet(firstPts + 7 * 3600 * second, page889(boxed("After")))
            .packet(firstPts + 7 * 3600 * second + second, {headerUnit(0x889, erasing())}),
        {},
        "1\n00:00:00,000 --> 00:00:02,000\nBefore\n\n"
        "2\n00:00:02,000 --> 00:00:03,000\nAfter\n\n");

    // No erasure follows. The last PCR, three seconds in, gives the end of the only subtitle.
    add("a subtitle whose end never came ends at the stream's last time",
        TeletextRecording()
            .clockReference(firstPts)
            .packet(firstPts, page889(boxed("Last words")))
            .clockReference(firstPts + 3 * second),
        {}, "1\n00:00:00,000 --> 00:00:03,000\nLast words\n\n");

    // WebVTT output opens with its header line and a blank line, and writes times with dots. "&"
    // and "<" in the text become entities.
    add("WebVTT cues, their markup characters escaped",
        TeletextRecording()
            .packet(firstPts, page889(boxed("Tom & Jerry <3")))
            .packet(firstPts + second, {headerUnit(0x889, erasing())}),
        {"--format", "vtt"},
        "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\nTom &amp; Jerry &lt;3\n\n");
    return cases;
}

// Reads the whole file as bytes.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes the bytes as given, replacing any earlier file at that path.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Compares an SRT with the reference SRT for the French recording. The number of entries and each
// text must match exactly. Start and end times may differ by up to 40 ms.
void expectLikeReference(const std::string& srt) {
    std::vector<SrtEntry> got = parseSrt(srt);
    std::vector<SrtEntry> reference =
        parseSrt(readWholeFile(dataPath("fr-teletext-889.reference.srt")));
    ASSERT_EQ(got.size(), reference.size()) << srt;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, reference[i].text);
        EXPECT_LE(std::labs(got[i].startMs - reference[i].startMs), 40) << got[i].text;
        EXPECT_LE(std::labs(got[i].endMs - reference[i].endMs), 40) << got[i].text;
    }
}

} // namespace

// Reading the same recording from standard input, with the language written as "fre" instead of
// "fra", must give exactly the output read from the file.
TEST(TtxSubtitles, FrenchRecordingGivesTheReferenceSubtitlesFromAFileAndFromStandardInput) {
    ReceiverRoot root;
    std::string recording = dataPath("fr-teletext-889.ts");
    ToolRun fromFile = runTool(root, {"--language", "fra", recording});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    expectLikeReference(fromFile.out);

    // exec replaces the shell, so the exit status and output read are quilp_ttx's own. The
    // redirection gives it the recording on standard input with no file name.
    Process& piped = root.start("/bin/sh", {"-c", "exec '" + programPath("quilp_ttx") +
                                                      "' --language fre < '" + recording + "'"});
    ASSERT_EQ(piped.waitExit(std::chrono::seconds(60)), 0) << piped.standardError();
    EXPECT_EQ(piped.standardOutput(), fromFile.out);
}

// Garbage between packets, and a lost packet in the middle of a PES packet that carries no
// subtitle row: the daemon's tolerance, offline.
TEST(TtxSubtitles, DamagedFrenchRecordingStillGivesItsSubtitles) {
    ReceiverRoot root;
    std::vector<uint8_t> bytes = readBytes(dataPath("fr-teletext-889.ts"));
    std::vector<uint8_t> damaged;
    // Counts whole packets; a trailing partial packet is not copied.
    const size_t packets = bytes.size() / 188;
    for (size_t i = 0; i < packets; ++i) {
        // Packet 101 is dropped from the copy.
        if (i == 101)
            continue; // lost
        // Five stray bytes go before packets 5, 102, 199 and so on (index modulo 97 equal to 5).
        // Two of the stray bytes have the sync byte value 0x47, so a single 0x47 does not mark a
        // packet start.
        if (i % 97 == 5)
            damaged.insert(damaged.end(), {0x47, 0x00, 0x47, 0x12, 0x34}); // garbage
        damaged.insert(damaged.end(), bytes.begin() + static_cast<long>(i * 188),
                       bytes.begin() + static_cast<long>((i + 1) * 188));
    }
    std::string path = root.path("/damaged.ts");
    writeBytes(path, damaged);
    ToolRun run = runTool(root, {path});
    ASSERT_EQ(run.status, 0) << run.err;
    expectLikeReference(run.out);
}

TEST(TtxSubtitles, MadeStreamsGiveTheirSubtitles) {
    // Each case runs in a fresh receiver root, so no file from an earlier case is left around it.
    for (StreamCase& c : streamCases()) {
        SCOPED_TRACE(c.name);
        ReceiverRoot root;
        std::string path = root.path("/stream.ts");
        writeBytes(path, c.stream);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(path);
        ToolRun run = runTool(root, arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.srt);
        // An empty says is found at position 0, so only cases that name a message check standard
        // error.
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// Every fifth sync byte damaged: the packets are found again on their grid, none is lost.
TEST(TtxSubtitles, DamagedSyncBytesAreMendedAndTheRunSucceeds) {
    ReceiverRoot root;
    std::vector<uint8_t> bytes = readBytes(dataPath("fr-teletext-889.ts"));
    // Packets 4, 9, 14 and so on get 0x46 instead of the 0x47 sync byte. The stream's length and
    // packet grid stay the same.
    for (size_t at = 4 * 188; at < bytes.size(); at += 5 * 188)
        bytes[at] = 0x46;
    std::string path = root.path("/unsynced.ts");
    writeBytes(path, bytes);
    ToolRun run = runTool(root, {path});
    ASSERT_EQ(run.status, 0) << run.err;
    expectLikeReference(run.out);
}

// A failed run leaves neither its output file nor its pictures, and an older file untouched.
TEST(TtxSubtitles, FailedRunLeavesNothingBehind) {
    ReceiverRoot root;
    std::string french = dataPath("fr-teletext-889.ts");
    root.writeFile("/old.srt", "kept");
    // Page 777 never comes, so both runs fail: one writing to a new file and one writing over a
    // file that already exists.
    for (const char* output : {"/new.srt", "/old.srt"}) {
        ToolRun run = runTool(root, {"--page", "777", "--output", root.path(output), "--png",
                                     root.path("/pictures"), french});
        EXPECT_EQ(run.status, 1) << run.err;
    }
    // The run that failed left no new file behind, the existing file kept its content, and no
    // pictures folder was made.
    EXPECT_FALSE(std::ifstream(root.path("/new.srt")).good());
    EXPECT_EQ(readWholeFile(root.path("/old.srt")), "kept");
    EXPECT_FALSE(std::ifstream(root.path("/pictures")).good());
    // <&- closes standard input before exec. The program must then fail with status 1 and say so.
    Process& noInput = root.start("/bin/sh", {"-c", "exec '" + programPath("quilp_ttx") + "' <&-"});
    EXPECT_EQ(noInput.waitExit(std::chrono::seconds(10)), 1);
    EXPECT_NE(noInput.standardError().find("standard input is closed"), std::string::npos);
}

// The second transport packet of the PES packet holding row 22 is lost: row 20, in the first
// one, is still shown.
TEST(TtxSubtitles, LostTransportPacketKeepsTheDataUnitsBeforeIt) {
    ReceiverRoot root;
    // One PES packet carries a header, row 20, a row of magazine 1 and row 22, in that order.
    // Losing one transport packet of it then cuts off the later units only.
    TeletextRecording stream;
    stream
        .packet(firstPts, {headerUnit(0x889, erasing()), rowUnit(8, 20, boxed("Kept")),
                           rowUnit(1, 5, "another magazine"), rowUnit(8, 22, boxed("Lost"))})
        .packet(firstPts + second, {headerUnit(0x889, erasing())});
    std::vector<uint8_t> bytes = stream.bytes();
    // The PAT and the PMT fill the first two transport packets. Index 3 is therefore the second
    // transport packet of the first PES packet.
    const size_t tables = 2, lostPacket = tables + 1;
    bytes.erase(bytes.begin() + static_cast<long>(lostPacket * 188),
                bytes.begin() + static_cast<long>((lostPacket + 1) * 188));
    std::string path = root.path("/lost.ts");
    writeBytes(path, bytes);
    ToolRun run = runTool(root, {path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n00:00:00,000 --> 00:00:01,000\nKept\n\n");
}

TEST(TtxSubtitles, StreamWithoutProgrammeTablesIsReadThroughItsContentOrTheGivenPidAndPage) {
    ReceiverRoot root;
    std::vector<uint8_t> bytes = TeletextRecording(0x1234)
                                     .packet(firstPts, page889(boxed("No tables")))
                                     .packet(firstPts + second, {headerUnit(0x889, erasing())})
                                     .bytes();
    // The first two transport packets are removed, so no programme tables remain.
    bytes.erase(bytes.begin(), bytes.begin() + 2 * 188); // the PAT and the PMT
    std::string path = root.path("/bare.ts");
    writeBytes(path, bytes);

    // Without options, the program finds PID 0x1234 and page 889 from the content and reports both
    // on standard error.
    ToolRun found = runTool(root, {path});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "1\n00:00:00,000 --> 00:00:01,000\nNo tables\n\n");
    EXPECT_NE(found.err.find("teletext PID 0x1234 found by its content: page 889"),
              std::string::npos)
        << found.err;
    // The listing shows what was seen on the PID: one header for each of the two packets and the
    // one row sent.
    ToolRun listed = runTool(root, {"--list", path});
    EXPECT_NE(listed.out.find("  teletext PID 0x1234\n    seen:      889  headers 2  rows 1"),
              std::string::npos)
        << listed.out;
    // Giving the PID and the page outright yields the same subtitle.
    ToolRun given = runTool(root, {"--pid", "0x1234", "--page", "889", path});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "1\n00:00:00,000 --> 00:00:01,000\nNo tables\n\n");
}

TEST(TtxSubtitles, PicturesShowTheRowsInTheirColoursAndHeight) {
    ReceiverRoot root;
    std::string path = root.path("/colours.ts");
    ASSERT_TRUE(TeletextRecording()
                    .packet(firstPts, {headerUnit(0x889, erasing()),
                                       rowUnit(8, 20, "\x0d\x0b\x0b\x01Red\x02Green\x0a"),
                                       rowUnit(8, 22, "\x0b\x0b\x03Yellow\x0a")})
                    .packet(firstPts + second, {headerUnit(0x889, erasing())})
                    .write(path));
    std::string folder = root.path("/pictures");
    ToolRun run = runTool(root, {"--png", folder, path});
    ASSERT_EQ(run.status, 0) << run.err;

    // libpng's simplified reader needs version set before it begins. begin_read fills in the width
    // and height.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder + "/0001.png").c_str()));
    // Asking for RGB gives three bytes per pixel. PNG_IMAGE_SIZE then sizes the buffer for the
    // whole image, and a row stride of 0 means tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 720u);
    // The lines each colour of the receiver's palette covers.
    auto linesOf = [&](uint8_t r, uint8_t g, uint8_t b) {
        // For each of the 576 lines of a 720-pixel picture, records the line once if any pixel has
        // exactly that colour.
        std::vector<int> lines;
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 720; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * 720 + x) * 3];
                if (p[0] == r && p[1] == g && p[2] == b) {
                    lines.push_back(y);
                    break;
                }
            }
        return lines;
    };
    // Red and green sit in the same row, so they cover the same lines.
    std::vector<int> red = linesOf(255, 32, 32), green = linesOf(32, 224, 32),
                     yellow = linesOf(255, 240, 32);
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(yellow.empty());
    EXPECT_EQ(red, green);
    // Row 20 in double height, row 22 in normal height below it, each in its black box.
    EXPECT_GT(red.back() - red.front(), 24);
    EXPECT_LT(yellow.back() - yellow.front(), 20);
    EXPECT_GT(yellow.front(), red.back());
    // Black pixels show the box drawn behind the rows.
    EXPECT_FALSE(linesOf(0, 0, 0).empty());
    EXPECT_NE(readWholeFile(folder + "/0002.png"), readWholeFile(folder + "/0001.png"))
        << "one picture per subtitle";
}

// The recording holds nine subtitles. Pictures are numbered from 0001, so 0009.png must hold data
// and no 0010.png must be read.
TEST(TtxSubtitles, FrenchRecordingGivesOnePicturePerSubtitle) {
    ReceiverRoot root;
    std::string folder = root.path("/pictures");
    ToolRun run = runTool(root, {"--png", folder, dataPath("fr-teletext-889.ts")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(readWholeFile(folder + "/0009.png").empty());
    EXPECT_TRUE(readWholeFile(folder + "/0010.png").empty());
}

// Each expected piece of the listing is searched for on its own. Other lines between them do not
// matter, but each piece must appear in full, spaces included.
TEST(TtxSubtitles, ListShowsAnnouncedPagesAndThePagesSeen) {
    ReceiverRoot root;
    ToolRun run = runTool(root, {"--list", dataPath("fr-teletext-889.ts")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"programme 4006  PMT PID 0x00a0\n", "  teletext PID 0x042c\n",
                             "    announced: 888  fra  subtitles for the hearing impaired\n",
                             "    announced: 889  fra  subtitles\n",
                             "    seen:      889  headers 18  rows 18 (rows 20 22)  subtitle page  "
                             "national option 4 (French)  in subtitle data units\n",
                             "    seen:      100  headers 7  rows 319 (rows 1-23)  ordinary page"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
}

// Bad options exit with status 2; inputs or pages that cannot be used exit with status 1.
TEST(TtxSubtitles, RefusesWhatItCannotDecodeWithAReason) {
    ReceiverRoot root;
    root.writeFile("/empty.ts", "");
    std::string french = dataPath("fr-teletext-889.ts");
    ASSERT_TRUE(TeletextRecording(0x100, {{"fra", 5, 0, 0x88}, {"fra", 2, 0, 0x89}})
                    .packet(firstPts, page889(boxed("Bonjour")))
                    .write(root.path("/french.ts")));
    // Each case gives the arguments, the expected exit status and a piece of the expected error
    // message.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{dataPath("fr-teletext-889.reference.srt")}, 1, "is not a transport stream"},
        {{root.path("/empty.ts")}, 1, "is empty"},
        {{root.path("/missing.ts")}, 1, "cannot open"},
        {{root.folder()}, 1, "cannot read"},
        {{"--page", "777", french}, 1, "page 777 never appears on PID 0x042c"},
        {{"--language", "deu", root.path("/french.ts")},
         1,
         "no subtitle page in deu; the programme tables announce: fra 888 (subtitles for the "
         "hearing impaired), fra 889 (subtitles)"},
        {{"--output", "", french}, 2, "--output wants a file name"},
        {{"--png", "", french}, 2, "--png wants a folder name"},
        {{"--format", "ass", french}, 2, "--format wants srt, vtt or text"},
        {{"--png", root.path("/empty.ts"), french}, 1, "it is not a folder"},
        {{"--output", root.folder(), french}, 1, "it is a folder"},
        {{"--page", "8a9", french}, 2, "--page wants"},
        {{"--frobnicate", french}, 2, "unknown option"},
    };
    // Every refused run must leave standard output empty, so no partial subtitles are ever
    // printed.
    for (const Case& c : cases) {
        ToolRun run = runTool(root, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}
