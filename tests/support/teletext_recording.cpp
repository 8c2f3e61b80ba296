/*
 * Builds a transport stream by appending to stream in call order. The constructor writes a PAT and
 * one PMT per programme. Chained calls then add teletext PES packets, PCR-only packets, and
 * repeated or re-versioned tables. Sections and PES packets both go through payloads, which cuts
 * them into 188-byte packets and keeps a per-PID continuity counter across all calls. current
 * picks the programme whose PIDs the PES and PCR calls use. pmtVersion applies to every PMT
 * written after it changes.
 */
#include "support/teletext_recording.h"

#include "transport/transport_stream.h"

#include <cstdio>

namespace testing_support {

namespace {

constexpr int programNumber = 4006; // of a recording of one programme

Bytes patSection(const std::vector<TeletextProgramme>& programmes) {
    // section_length counts the bytes after the length field: five header bytes, four per
    // programme and the four-byte CRC, so one programme gives 13.
    size_t sectionLength = 9 + 4 * programmes.size();
    Bytes section{0x00,
                  static_cast<uint8_t>(0xB0 | sectionLength >> 8),
                  static_cast<uint8_t>(sectionLength),
                  0x00,
                  0x01,
                  0xC1,
                  0x00,
                  0x00};
    for (const TeletextProgramme& p : programmes) {
        section.push_back(static_cast<uint8_t>(p.number >> 8));
        section.push_back(static_cast<uint8_t>(p.number));
        section.push_back(static_cast<uint8_t>(0xE0 | p.pmtPid >> 8));
        section.push_back(static_cast<uint8_t>(p.pmtPid));
    }
    uint32_t crc = ts::crc32(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

Bytes pmtSection(const TeletextProgramme& p, int version) {
    PmtSection pmt;
    pmt.programme(p.number).pcrPid(p.pmtPid).version(version);
    // The audio stream's language is that of the first announced page, or und when none is
    // announced.
    if (p.audioPid != 0)
        pmt.stream(3, p.audioPid,
                   languageDescriptor({p.pages.empty() ? "und" : p.pages[0].language}));
    return pmt.stream(6, p.teletextPid, teletextDescriptor(p.pages)).bytes();
}

// A PES header of 45 bytes as teletext uses it: the PTS, then stuffing up to the data.
Bytes pesHeader(uint64_t pts) {
    // PES_packet_length in bytes 4 and 5 stays zero until mixedPacket knows the size. The header
    // data length 0x24 (36) plus these nine bytes makes 45.
    Bytes header{0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x84, 0x80, 0x24};
    // The 33-bit PTS is spread over five bytes in groups of bits 32-30, 29-15 and 14-0, each
    // followed by a marker bit.
    header.push_back(static_cast<uint8_t>(0x21 | (pts >> 29 & 0x0E)));
    header.push_back(static_cast<uint8_t>(pts >> 22));
    header.push_back(static_cast<uint8_t>(0x01 | (pts >> 14 & 0xFE)));
    header.push_back(static_cast<uint8_t>(pts >> 7));
    header.push_back(static_cast<uint8_t>(0x01 | (pts << 1 & 0xFE)));
    header.resize(45, 0xFF);
    return header;
}

} // namespace

TeletextRecording::TeletextRecording(int pid, std::vector<TeletextPage> announced)
    : TeletextRecording({{programNumber, pmtPid, pid, std::move(announced)}}) {}

TeletextRecording::TeletextRecording(std::vector<TeletextProgramme> all)
    : programmes(std::move(all)) {
    tables();
}

TeletextRecording& TeletextRecording::toProgramme(size_t index) {
    current = index;
    return *this;
}

TeletextRecording& TeletextRecording::tables() {
    section(0, patSection(programmes));
    for (const TeletextProgramme& p : programmes)
        section(p.pmtPid, pmtSection(p, pmtVersion));
    return *this;
}

TeletextRecording& TeletextRecording::reannounce(int pid, std::vector<TeletextPage> announced) {
    // Changes the current programme in place, so every later tables call announces the new PID and
    // pages.
    programmes[current].teletextPid = pid;
    programmes[current].pages = std::move(announced);
    // The version is five bits and wraps from 31 to 0; all programmes' PMTs are rewritten carrying
    // it.
    pmtVersion = (pmtVersion + 1) & 0x1F;
    return tables();
}

TeletextRecording& TeletextRecording::packet(uint64_t pts,
                                             const std::vector<std::vector<uint8_t>>& units,
                                             int unitId) {
    std::vector<std::pair<int, std::vector<uint8_t>>> identified;
    for (const std::vector<uint8_t>& unit : units)
        identified.emplace_back(unitId, unit);
    return mixedPacket(pts, identified);
}

TeletextRecording&
TeletextRecording::mixedPacket(uint64_t pts,
                               const std::vector<std::pair<int, std::vector<uint8_t>>>& units) {
    Bytes pes = pesHeader(pts);
    pes.push_back(0x10); // data_identifier: EBU data
    for (const auto& [unitId, unit] : units) {
        pes.push_back(static_cast<uint8_t>(unitId));
        pes.push_back(static_cast<uint8_t>(unit.size()));
        pes.insert(pes.end(), unit.begin(), unit.end());
    }
    // The header plus data_identifier is 46 bytes, and each 44-byte unit with its id and length
    // adds 46. Stuffing units add 46 more until a multiple of 184 is reached. For example, one
    // unit gives 92, then 138, then 184. The sizes must stay multiples of 46 for this to end.
    while (pes.size() % 184 != 0) { // stuffing units fill the last transport payload
        pes.push_back(0xFF);
        pes.push_back(0x2C);
        pes.insert(pes.end(), 44, 0xFF);
    }
    // PES_packet_length counts only the bytes after itself.
    pes[4] = static_cast<uint8_t>((pes.size() - 6) >> 8);
    pes[5] = static_cast<uint8_t>(pes.size() - 6);
    payloads(programmes[current].teletextPid, pes);
    return *this;
}

TeletextRecording& TeletextRecording::clockReference(uint64_t pcrBase) {
    int pid = programmes[current].pmtPid;
    Bytes packet(188, 0xFF);
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>(pid >> 8);
    packet[2] = static_cast<uint8_t>(pid);
    // The counter is not advanced, as a packet carrying no payload repeats it.
    packet[3] = static_cast<uint8_t>(0x20 | continuity[pid]); // adaptation field only
    packet[4] = 183;
    packet[5] = 0x10; // PCR_flag
    // The base is written high bits first; bit 0 tops byte 10 beside six reserved ones, and the
    // extension stays zero.
    packet[6] = static_cast<uint8_t>(pcrBase >> 25);
    packet[7] = static_cast<uint8_t>(pcrBase >> 17);
    packet[8] = static_cast<uint8_t>(pcrBase >> 9);
    packet[9] = static_cast<uint8_t>(pcrBase >> 1);
    packet[10] = static_cast<uint8_t>((pcrBase & 1) << 7 | 0x7E);
    packet[11] = 0;
    stream.insert(stream.end(), packet.begin(), packet.end());
    return *this;
}

void TeletextRecording::section(int pid, const Bytes& bytes) {
    Bytes payload{0x00}; // pointer_field
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    // Pads to whole payloads; a one-programme PAT, 16 bytes plus the pointer, becomes 184.
    payload.resize((payload.size() + 183) / 184 * 184, 0xFF);
    payloads(pid, payload);
}

// Whole transport payloads of 184 bytes each.
void TeletextRecording::payloads(int pid, const Bytes& bytes) {
    // Only the first packet of a section or PES sets payload_unit_start; callers pass multiples of
    // 184, so each slice is whole.
    for (size_t at = 0; at < bytes.size(); at += 184) {
        stream.push_back(0x47);
        stream.push_back(static_cast<uint8_t>((at == 0 ? 0x40 : 0) | pid >> 8));
        stream.push_back(static_cast<uint8_t>(pid));
        stream.push_back(static_cast<uint8_t>(0x10 | continuity[pid]));
        continuity[pid] = (continuity[pid] + 1) & 0x0F;
        stream.insert(stream.end(), bytes.begin() + static_cast<long>(at),
                      bytes.begin() + static_cast<long>(at + 184));
    }
}

bool TeletextRecording::write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
    // The file is closed even after a short write; both steps must succeed.
    return std::fclose(file) == 0 && written;
}

} // namespace testing_support
