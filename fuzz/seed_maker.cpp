// Writes the seed inputs of the fuzzing harnesses into fuzz/corpus/<harness>/: pieces cut from
// the shared French recording and inputs built with the tests' encoders, each laid out as its
// harness reads its input. Run it again when a harness changes its input layout:
//     build/bin/quilp_fuzz_seeds fuzz/corpus

#include "display/page_decoder.h"
#include "emulator/client_layout.h"
#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"
#include "support/pmt_sections.h"
#include "support/teletext_encoder.h"
#include "teletext/hamming.h"
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <linux/fb.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace testing_support;
using namespace std::string_literals;

namespace {

const std::string recordingPath = std::string(QUILP_DATA_DIR) + "/fr-teletext-889.ts";
constexpr uint16_t teletextPid = 0x42C;
constexpr uint16_t pmtPid = 160;
constexpr int subtitlePage = 0x889;

std::filesystem::path corpus;

void put(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
void putWord(Bytes& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void write(const std::string& harness, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(corpus / harness);
    std::ofstream(corpus / harness / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

ts::Recording& recording() {
    static ts::Recording loaded;
    static bool once = [] {
        std::string error;
        if (!loaded.load(recordingPath, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return true;
    }();
    (void)once;
    return loaded;
}

// The whole PES packets of the teletext PID, in stream order.
std::vector<Bytes> teletextPes() {
    std::vector<Bytes> packets;
    ts::PesAssembler assembler([&](ts::PesPacket&& pes) { packets.push_back(pes.bytes); });
    for (size_t i = 0; i < recording().packetCount(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(recording().packetBytes(i), packet) && packet.pid == teletextPid)
            assembler.feed(packet);
    }
    assembler.finish();
    return packets;
}

// The subtitle data units (id 3) of a PES packet.
std::vector<Bytes> subtitleUnits(const Bytes& pes) {
    std::vector<Bytes> units;
    size_t at = 10 + pes[8];
    while (at + 2 <= pes.size()) {
        size_t length = pes[at + 1];
        if (at + 2 + length > pes.size())
            break;
        if (pes[at] == 3)
            units.emplace_back(pes.begin() + static_cast<long>(at) + 2,
                               pes.begin() + static_cast<long>(at + 2 + length));
        at += 2 + length;
    }
    return units;
}

// The page a header unit announces, or -1.
int headerPage(const Bytes& unit) {
    if (unit.size() < 44 || unit[1] != 0xE4)
        return -1;
    int a = hamming84(unit[2]), b = hamming84(unit[3]);
    if (a == 255 || b == 255 || ((a >> 3) | (b << 1)) != 0)
        return -1;
    int magazine = (a & 7) ? (a & 7) : 8;
    return magazine << 8 | hamming84(unit[5]) << 4 | hamming84(unit[4]);
}

// The PES packets from the first header of the subtitle page on.
std::vector<Bytes> subtitleWindow(size_t count) {
    std::vector<Bytes> all = teletextPes();
    for (size_t i = 0; i < all.size(); ++i)
        for (const Bytes& unit : subtitleUnits(all[i]))
            if (headerPage(unit) == subtitlePage)
                return {all.begin() + static_cast<long>(i),
                        all.begin() + static_cast<long>(std::min(all.size(), i + count))};
    return {};
}

// A teletext PES packet of one or more 184-byte units around encoder-built data units.
Bytes pesOf(const std::vector<Bytes>& units, bool withPts, size_t size = 184) {
    Bytes b{0x00, 0x00, 0x01, 0xBD, 0, 0, 0x80, static_cast<uint8_t>(withPts ? 0x80 : 0), 36};
    b[4] = static_cast<uint8_t>((size - 6) >> 8);
    b[5] = static_cast<uint8_t>(size - 6);
    Bytes header(36, 0xFF);
    if (withPts) {
        const uint8_t pts[5] = {0x21, 0x00, 0x05, 0xBF, 0x21}; // a PTS of about 12 s
        std::copy(pts, pts + 5, header.begin());
    }
    put(b, header);
    b.push_back(0x10);
    for (const Bytes& u : units) {
        b.push_back(0x03);
        b.push_back(static_cast<uint8_t>(u.size()));
        put(b, u);
    }
    b.resize(size, 0xFF);
    return b;
}

// Units of a made-up page 0x888: erase and subtitle header, boxed double-height rows in colour,
// placements of packet 26, a row without a box.
std::vector<Bytes> encodedPage(int nationalOption) {
    HeaderControl control;
    control.erase = true;
    control.nationalOption = nationalOption;
    return {
        headerUnit(0x888, control),
        enhancementUnit(8, {triplet(41, 4, 0), triplet(5, 0x12, 'e'), triplet(6, 15, 0x61),
                            triplet(7, 15, 0x23), triplet(63, 4, 0), triplet(2, 15, 0x4D)}),
        rowUnit(8, 1,
                "\x0d\x0b"
                "Hello\x0a"),
        rowUnit(8, 20,
                "\x03\x0b\x0b"
                "#$@[\\]^_`{|}~ ok\x0a\x0a"),
        rowUnit(8, 22,
                "\x01\x0b\x0d"
                "red\x02"
                "green\x04"
                "blue\x07"
                "white\x08\x09\x0c\x00"
                "k"s),
        rowUnit(8, 23, "plain text, no box"),
        headerUnit(0x88A),
        rowUnit(8, 3,
                "\x0b"
                "not this page"),
    };
}

void pesPacketSeeds() {
    // flags, magazine choice (7: magazine 8), page byte, then the stream.
    Bytes recorded{0, 7, 0x89};
    for (const Bytes& pes : subtitleWindow(10))
        put(recorded, pes);
    write("pes_packets", "recording-page-889", recorded);

    Bytes french{3, 7, 0x88, 0xAA, 0x55}; // French, id 2 admitted, two stray bytes first
    for (const Bytes& pes : subtitleWindow(3))
        put(french, pes);
    write("pes_packets", "french-after-garbage", french);

    std::vector<Bytes> units = encodedPage(0);
    Bytes encoded{0, 7, 0x88};
    put(encoded, pesOf({units[0], units[1], units[2]}, true));
    put(encoded, pesOf({units[3], units[4], units[5], units[6], units[7]}, false, 368));
    Bytes cut = pesOf({units[2]}, true, 184 * 3);
    cut[5] += 50; // a length that is not a whole number of units
    put(encoded, cut);
    write("pes_packets", "encoded-long-and-cut", encoded);
}

Bytes renderHeader(int geometry, int cellWidth, int colour, int offset, int switches, int language,
                   int pageByte) {
    return {static_cast<uint8_t>(geometry),
            static_cast<uint8_t>(cellWidth - 10),
            static_cast<uint8_t>(colour),
            static_cast<uint8_t>(offset),
            static_cast<uint8_t>(switches),
            static_cast<uint8_t>(language),
            7,
            static_cast<uint8_t>(pageByte)};
}

void addUnits(Bytes& input, const std::vector<Bytes>& units) {
    for (const Bytes& unit : units) {
        input.push_back(3); // a data unit
        put(input, unit);
    }
}

void pageRenderSeeds() {
    std::vector<Bytes> recorded;
    for (const Bytes& pes : subtitleWindow(8))
        for (const Bytes& unit : subtitleUnits(pes))
            recorded.push_back(unit);
    // The receiver's screen, French, with the French patch; then a short mapping; then 333 x 201.
    Bytes french = renderHeader(0, 15, 0, 5, 0x03, 0, 0x89);
    addUnits(french, recorded);
    write("page_render", "recording-720x576", french);
    Bytes shortMemory = renderHeader(1, 18, 9, 6, 0x01, 0, 0x89);
    addUnits(shortMemory, recorded);
    write("page_render", "recording-short-memory", shortMemory);

    Bytes odd = renderHeader(6, 13, 7, 0, 0x05, 1, 0x88);
    addUnits(odd, encodedPage(2));
    write("page_render", "encoded-333x201-danish", odd);

    Bytes tiny = renderHeader(3, 15, 2, 5, 0x00, 4, 0x88);
    addUnits(tiny, encodedPage(4));
    write("page_render", "encoded-1x1", tiny);

    // A menu over the probes, row operations and a change of colour and width between rows.
    Bytes menu = renderHeader(0, 15, 0, 5, 0x01, 3, 0x88);
    std::vector<Bytes> page = encodedPage(1);
    addUnits(menu, {page[0], page[2]});
    menu.insert(menu.end(), {2, 0, 1, 0xA7, 0x3E, 0x44}); // pixel (350, 150) painted
    addUnits(menu, {page[3]});
    menu.insert(menu.end(), {1, 20, 1, 1});               // release row 20, erased
    menu.insert(menu.end(), {0, 1, 0x81, 0, 0, 0x50, 6}); // any colour word: 0x5006
    menu.insert(menu.end(), {0, 0, 8});                   // cell width 18
    addUnits(menu, {page[4], page[1], page[3]});
    Bytes pinned{1, 6, 3, 2};
    Bytes banner = text("\x0d\x0b"
                        "SUB ERR: Core dump\x0a");
    banner.resize(renderColumns, ' ');
    put(pinned, banner);
    put(menu, pinned);
    write("page_render", "encoded-menu-and-row-operations", menu);
}

Bytes pmtInput(const std::vector<std::pair<int, Bytes>>& sections, int flags) {
    Bytes input{static_cast<uint8_t>(flags)};
    for (const auto& [pid, section] : sections) {
        putWord(input, pid);
        putWord(input, section.size());
        put(input, section);
    }
    return input;
}

void pmtSectionSeeds() {
    Bytes recorded;
    ts::SectionAssembler assembler([&](ts::Section&& s) {
        if (recorded.empty() && s.bytes[0] == 0x02)
            recorded = s.bytes;
    });
    for (size_t i = 0; i < recording().packetCount() && recorded.empty(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(recording().packetBytes(i), packet) && packet.pid == pmtPid)
            assembler.feed(packet);
    }
    write("pmt_section", "recording", pmtInput({{pmtPid, recorded}, {pmtPid, recorded}}, 1));

    Bytes mixed =
        PmtSection()
            .version(3)
            .stream(0x1B, 0x424, languageDescriptor({"fra"}))
            .stream(6, 0x500, teletextDescriptor({{"ger", 2, 1, 0x50}, {"fra", 2, 0, 88}}))
            .stream(3, 0x510, languageDescriptor({"deu", "eng"}))
            .stream(6, 0x530, teletextDescriptor({{"fre", 2, 0, 0x89}, {"eng", 5, 1, 1}}))
            .stream(4, 0x540, concat({languageDescriptor({"nla"}), descriptor(0x52, {1})}))
            .bytes();
    PmtSection crowded;
    std::vector<TeletextPage> pages;
    for (int i = 0; i < 10; ++i)
        pages.push_back({"swe", 2, i % 8, 0x10 + i});
    crowded.stream(6, 0x300, teletextDescriptor(pages));
    for (int i = 0; i < 5; ++i)
        crowded.stream(3, 0x200 + i, languageDescriptor({"deu", "fra"}));
    write("pmt_section", "built-mixed-and-crowded",
          pmtInput({{0x100, mixed}, {0x100, mixed}, {0x101, crowded.bytes()}}, 1));
}

void configSeeds() {
    const std::string daemonFile =
        "# quilp_text configuration\n"
        "verbose: 3\ndvb_api: 3\nconsole: 2\nLanguage: fra\nlanguage2: 1st\n"
        "audio_language: ENG\ncolorindex: 7\naudio_change: on\ndelta_y: 4\nx_space: 5\n"
        "auth: user:pass#word\r\navoid_frames: off\ntime_stamp: 1\nsynctext: 0\n"
        "delay_sub: on\ndelay_time: 1500\nshow_fatal: off\nnor_patch: 1\ndan_patch: 0\n"
        "fra_patch: on\nfra_error: 3\nat_boot: off\naudio_dos: on\npmt2page: 160 889\n"
        "pmt2page: 160 777\nfontfile: /var/fonts/teletext.fnt\r\n"
        "colorindex: 12\ndelta_y: x\nverbose:3\n  x verbose: 2 # trailing comment\n";
    const std::string hostFile = "webifport=00000050\n# comment\nother=1\nwebifport==1f\n";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\npmt(a0)\npmt(=1)\nERROR  401\n";

    Bytes scanner;
    for (auto [kind, content] : {std::pair{0, hostFile}, std::pair{1, daemonFile},
                                 std::pair{2, reply}, std::pair{1, std::string("verbose: 1\n")}}) {
        scanner.push_back(static_cast<uint8_t>(kind));
        putWord(scanner, content.size());
        put(scanner, text(content));
    }
    write("config_scanner", "host-daemon-reply", scanner);

    Bytes reader{7};
    putWord(reader, hostFile.size());
    put(reader, text(hostFile));
    put(reader, text(daemonFile));
    write("config_reader", "every-key", reader);
}

void webReplySeeds() {
    struct Seed {
        const char* name;
        uint8_t request, authMode;
        int pid;
        std::string reply;
    } seeds[] = {
        {"pmt-id", 0, 0, 0xFFFF, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npmt(1a2)\npmt(3)\n"},
        {"unauthorized", 0, 1, 0xA0,
         "HTTP/1.1 401 Unauthorized\r\n\r\n<html><body>Error 401: Unauthorized</body></html>\n"},
        {"set-audio", 1, 0, 0xA0, "HTTP/1.1 200 OK\r\n\r\nOK pmt(bb)\n#pmt(cc)\nerror\t401\n"},
    };
    for (const Seed& s : seeds) {
        Bytes input{s.request, s.authMode};
        putWord(input, static_cast<size_t>(s.pid));
        put(input, text(s.reply));
        write("web_reply", s.name, input);
    }
}

// A raster font of 145 glyphs of the given height, every glyph a different pattern.
Bytes font(int height, int glyphs) {
    Bytes file(115, 0);
    file[1] = 0x02;
    file[88] = static_cast<uint8_t>(height);
    file[113] = 115;
    for (int g = 0; g < glyphs; ++g)
        for (int half = 0; half < 2; ++half)
            for (int r = 0; r < height; ++r)
                file.push_back(static_cast<uint8_t>((g * 7 + r * 3 + half) | (r == 0 ? 0xC0 : 0)));
    return file;
}

void fontSeeds() {
    write("font_file", "normal-20-rows", font(20, 145));
    write("font_file", "tall-40-rows", font(40, 145));
    write("font_file", "ends-early", font(24, 100));
}

void transportSeeds() {
    // The recording's first 48 packets (PAT, PMT and teletext), as they are and with the PMT
    // moved; then the same with lost sync in the middle.
    Bytes head;
    for (size_t i = 0; i < 48; ++i)
        head.insert(head.end(), recording().packetBytes(i),
                    recording().packetBytes(i) + ts::packetSize);
    Bytes plain{0, 0x10, 0x00}; // read a byte at a time (4096 % 2048 + 1)
    put(plain, head);
    write("transport_stream", "recording-head", plain);
    Bytes moved{3, 0, 187}; // pieces of 188 bytes
    put(moved, head);
    moved.insert(moved.begin() + 3 + 20 * ts::packetSize, {0x47, 0x00, 0x47});
    write("transport_stream", "recording-head-moved-pmt-lost-sync", moved);
}

// Codes from the harness's table by their place in it; a read or a mapping takes a plain number
// (a read's byte count) with no record.
enum RequestChoice {
    v3Start,
    v3Stop,
    v3SetFilter,
    v3SetPes,
    v3GetStc,
    v2Stop,
    v2SetFilter,
    v2SetPes,
    v2GetStc,
    fixInfo,
    varInfo,
    plainCount = 200
};
enum Operation { ioctlOperation, readOperation, mapOperation };

Bytes deviceRequest(int codeIndex, const Bytes& record, int operation = ioctlOperation,
                    bool nonBlocking = false) {
    // The step, then operation, flags, request code choice, length choice and the record.
    Bytes step{1, static_cast<uint8_t>(operation), static_cast<uint8_t>(nonBlocking ? 1 : 0),
               static_cast<uint8_t>(codeIndex), 0};
    put(step, record);
    return step;
}

template <typename Record> Bytes recordBytes(const Record& r) {
    return Bytes(reinterpret_cast<const uint8_t*>(&r),
                 reinterpret_cast<const uint8_t*>(&r) + sizeof r);
}

Bytes playedPackets(uint16_t pid, size_t count) {
    Bytes steps;
    for (size_t i = 0; i < recording().packetCount() && count > 0; ++i) {
        const uint8_t* p = recording().packetBytes(i);
        if (((p[1] & 0x1F) << 8 | p[2]) != pid)
            continue;
        steps.insert(steps.end(), {2, 0}); // a play step: a packet
        steps.insert(steps.end(), p, p + ts::packetSize);
        --count;
    }
    return steps;
}

void deviceSeeds() {
    dvb::v3::SectionFilter section{};
    section.pid = pmtPid;
    section.filter[0] = 0x02;
    section.mask[0] = 0xFF;
    section.timeout = 5000;
    section.flags = dvb::checkCrc | dvb::oneShot | dvb::immediateStart;
    Bytes sections{0};
    put(sections, deviceRequest(v3SetFilter, recordBytes(section)));
    put(sections, deviceRequest(plainCount, {}, readOperation));
    put(sections, playedPackets(pmtPid, 3));
    put(sections, deviceRequest(v3GetStc, recordBytes(dvb::Stc{})));
    put(sections, deviceRequest(v3Stop, {}));
    sections.insert(sections.end(), {2, 3, 1}); // time-outs
    write("emu_devices", "demux-section-filter", sections);

    dvb::v2::SectionFilter older{};
    older.pid = pmtPid;
    older.filter[0] = 0x02;
    older.mask[0] = 0xFF;
    older.flags = dvb::immediateStart;
    dvb::v3::PesFilter pes{teletextPid, dvb::v3::inputFrontend, dvb::v3::outputTap,
                           dvb::v3::pesOther, dvb::immediateStart};
    Bytes stream{0};
    put(stream, deviceRequest(v2SetFilter, recordBytes(older)));
    put(stream, deviceRequest(v2SetPes, recordBytes(pes)));
    put(stream, deviceRequest(plainCount, {}, readOperation, true));
    put(stream, playedPackets(teletextPid, 6));
    stream.insert(stream.end(), {2, 1, 2, 2, 0x04, 0x2C}); // a restart, packets lost on the PID
    put(stream, deviceRequest(v2GetStc, recordBytes(dvb::Stc{1, 0, 0})));
    put(stream, deviceRequest(v3Start, {}));
    stream.insert(stream.end(), {0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}); // a request in pieces
    write("emu_devices", "demux-pes-filter", stream);

    // The tap read while the demultiplexer misbehaves; the setup's bits 3-5 pick the fault.
    const std::pair<const char*, uint8_t> faults[] = {
        {"demux-pes-reads-fail", 1 << 3}, {"demux-pes-stalled", 3 << 3}, {"demux-pes-cut", 5 << 3}};
    for (const auto& [name, setup] : faults) {
        Bytes faulty{setup};
        put(faulty, deviceRequest(v3SetPes, recordBytes(pes)));
        put(faulty, deviceRequest(plainCount, {}, readOperation));
        put(faulty, playedPackets(teletextPid, 9));
        for (int read = 0; read < 3; ++read)
            put(faulty, deviceRequest(plainCount, {}, readOperation, true));
        write("emu_devices", name, faulty);
    }

    // A daemon built for the receiver: its hello, and records in its 32-bit big-endian layout.
    emulator::ClientLayout receiver;
    const uint8_t receiverHello[12] = {1, 2, 3, 4, 4, 13, 1, 2, 4, 0, 0, 0};
    receiver.readHello(receiverHello, sizeof receiverHello);
    emulator::RecordWriter filter(receiver);
    filter.u16(pmtPid);
    uint8_t table[16] = {0x02}, mask[16] = {0xFF}, mode[16] = {};
    filter.bytes(table, 16);
    filter.bytes(mask, 16);
    filter.bytes(mode, 16);
    filter.u32(5000);
    filter.u32(dvb::checkCrc | dvb::oneShot | dvb::immediateStart);
    emulator::RecordWriter clock(receiver);
    clock.u32(0);
    clock.u32(0);
    clock.u64(0);
    Bytes big{1 << 1}; // the demultiplexer, the receiver's layout
    put(big, deviceRequest(v3SetFilter, text(filter.finish())));
    put(big, deviceRequest(plainCount, {}, readOperation));
    put(big, playedPackets(pmtPid, 2));
    put(big, deviceRequest(v3GetStc, text(clock.finish())));
    write("emu_devices", "demux-receiver-layout", big);

    Bytes screen{1};
    put(screen, deviceRequest(fixInfo, Bytes(sizeof(fb_fix_screeninfo), 0)));
    put(screen, deviceRequest(varInfo, Bytes(sizeof(fb_var_screeninfo), 0)));
    put(screen, deviceRequest(plainCount, {}, mapOperation));
    put(screen, deviceRequest(v3Stop, {}));
    write("emu_devices", "framebuffer", screen);
}

void webRequestSeeds() {
    struct Seed {
        const char* name;
        uint8_t flags;
        std::vector<std::string> pieces;
    } seeds[] = {
        {"get-pmt", 0, {"GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n"}},
        {"authorized-in-pieces",
         1,
         {"GET /cgi-bin/getPMT HT", "TP/1.1\r\nAuthorization: Basic c2xqbTpscWF0b2Jwag==\r\n",
          "\r\n", "GET /cgi-bin/setAudio?audio=0x01ff&language=0x01ff&channel=2 HTTP/1.1\n\n"}},
        {"refused-and-odd",
         1,
         {"POST /x HTTP/1.0\r\nauthorization: basic wrong\r\n\r\n", "GET\r\n\r\n",
          "GET /cgi-bin/setAudio HTTP/1.1\r\n\r\n", "GET /nothing HTTP/1.1\r\n\r\n"}},
    };
    for (const Seed& s : seeds) {
        Bytes input{s.flags, 0, 0xA0};
        for (const std::string& piece : s.pieces) {
            putWord(input, piece.size());
            put(input, text(piece));
        }
        write("emu_web", s.name, input);
    }
}

// The first PAT and PMT packets of the recording, then the teletext packets of the PES packets
// around the first subtitle.
Bytes subtitleStretch() {
    Bytes stream;
    bool patTaken = false, pmtTaken = false;
    int pesIndex = -1;
    for (size_t i = 0; i < recording().packetCount(); ++i) {
        const uint8_t* p = recording().packetBytes(i);
        int pid = (p[1] & 0x1F) << 8 | p[2];
        bool start = p[1] & 0x40;
        bool take = false;
        if (pid == 0 && !patTaken)
            take = patTaken = true;
        else if (pid == pmtPid && !pmtTaken)
            take = pmtTaken = true;
        else if (pid == teletextPid)
            take = (pesIndex += start ? 1 : 0) >= 55 && pesIndex <= 64;
        if (take)
            stream.insert(stream.end(), p, p + ts::packetSize);
    }
    return stream;
}

void ttxSeeds() {
    Bytes stretch = subtitleStretch();
    // choices: 1 "fra"; 3 page 0x889 given, with 4 every unit and 8 pictures; 16 the census.
    for (auto [name, choices, colour] :
         {std::tuple{"french", 1, 0}, std::tuple{"page-given", 15, 7},
          std::tuple{"census", 16, 0}}) {
        Bytes input{static_cast<uint8_t>(choices), static_cast<uint8_t>(colour)};
        put(input, stretch);
        write("ttx_stream", name, input);
    }
}

void pluginSeeds() {
    // New values (choices of the harness's list), then the file as the plug-in and users write it.
    Bytes editor{6, 4, 4, 14, 13, 15, 15, 16, 15};
    put(editor, text("# written by hand\nlanguage: deu\nlanguage2: 1st\r\naudio_language:\teng\n"
                     "colorindex: 2 # grey\nverbose: 3\ndelta_y:5\n" +
                     std::string(300, ' ') +
                     "\nat_boot: on\nfontfile: /var/a#b.fnt\n"
                     "language: swe\nlanguage: " +
                     std::string(280, 'x') + "\ndelay_sub: off"));
    write("plugin_config", "hand-written", editor);

    Bytes box{0};
    put(box, text("type=QX7020\nboardrev=0x05  \nnimtype=DVB-S\nnimtype=x\n"));
    write("plugin_files", "box", box);
    Bytes image{1};
    put(image, text("version=1.09\r\ncomment=Image of the month\ncreator=someone\n"));
    write("plugin_files", "image", image);
    Bytes status{2};
    put(status, text("Teletext subtitle available:\n fra deu\n JUST NOW:\nuptime: 2:00 m, "
                     " channel up: 119 s\nDecoding 'fra' (889) \n** PMT: 160\n"));
    write("plugin_files", "status-report", status);
    Bytes script{3};
    put(script, text("#!/bin/sh\nkill -USR1 4242\n"));
    write("plugin_files", "reread-script", script);
    Bytes help{4};
    put(help, text("quilp_text vers 0.42 (Dec 12 2026)"));
    write("plugin_files", "help-line", help);

    const std::string host = "update.example", referer = "QX7020-S-0x05-1.09-0.42-fra-eng-on",
                      agent = "Image of the month::someone";
    Bytes query{static_cast<uint8_t>(host.size())};
    putWord(query, referer.size());
    putWord(query, agent.size());
    put(query, text(host + referer + agent));
    put(query, text("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nLatest: 0.43!\n"));
    write("plugin_update", "answer", query);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quilp_fuzz_seeds CORPUS-FOLDER\n");
        return 2;
    }
    corpus = argv[1];
    pesPacketSeeds();
    pageRenderSeeds();
    pmtSectionSeeds();
    configSeeds();
    webReplySeeds();
    fontSeeds();
    transportSeeds();
    deviceSeeds();
    webRequestSeeds();
    ttxSeeds();
    pluginSeeds();
    return 0;
}
