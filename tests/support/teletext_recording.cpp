#include "support/teletext_recording.h"

#include "transport/transport_stream.h"

#include <cstdio>

namespace testing_support {

namespace {

constexpr int programNumber = 4006; // the one PmtSection writes

Bytes patSection() {
    Bytes section{0x00,
                  0xB0,
                  13,
                  0x00,
                  0x01,
                  0xC1,
                  0x00,
                  0x00,
                  programNumber >> 8,
                  programNumber & 0xFF,
                  0xE0 | TeletextRecording::pmtPid >> 8,
                  TeletextRecording::pmtPid & 0xFF};
    uint32_t crc = ts::crc32(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

// A PES header of 45 bytes as teletext uses it: the PTS, then stuffing up to the data.
Bytes pesHeader(uint64_t pts) {
    Bytes header{0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x84, 0x80, 0x24};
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
    : teletextPid(pid), pages(std::move(announced)) {
    tables();
}

TeletextRecording& TeletextRecording::tables() {
    section(0, patSection());
    section(
        pmtPid,
        PmtSection().version(pmtVersion).stream(6, teletextPid, teletextDescriptor(pages)).bytes());
    return *this;
}

TeletextRecording& TeletextRecording::reannounce(int pid, std::vector<TeletextPage> announced) {
    teletextPid = pid;
    pages = std::move(announced);
    pmtVersion = (pmtVersion + 1) & 0x1F;
    return tables();
}

TeletextRecording& TeletextRecording::packet(uint64_t pts,
                                             const std::vector<std::vector<uint8_t>>& units,
                                             int unitId) {
    Bytes pes = pesHeader(pts);
    pes.push_back(0x10); // data_identifier: EBU data
    for (const std::vector<uint8_t>& unit : units) {
        pes.push_back(static_cast<uint8_t>(unitId));
        pes.push_back(static_cast<uint8_t>(unit.size()));
        pes.insert(pes.end(), unit.begin(), unit.end());
    }
    while (pes.size() % 184 != 0) { // stuffing units fill the last transport payload
        pes.push_back(0xFF);
        pes.push_back(0x2C);
        pes.insert(pes.end(), 44, 0xFF);
    }
    pes[4] = static_cast<uint8_t>((pes.size() - 6) >> 8);
    pes[5] = static_cast<uint8_t>(pes.size() - 6);
    payloads(teletextPid, pes);
    return *this;
}

TeletextRecording& TeletextRecording::clockReference(uint64_t pcrBase) {
    Bytes packet(188, 0xFF);
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>(pmtPid >> 8);
    packet[2] = static_cast<uint8_t>(pmtPid);
    packet[3] = static_cast<uint8_t>(0x20 | continuity[pmtPid]); // adaptation field only
    packet[4] = 183;
    packet[5] = 0x10; // PCR_flag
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
    payload.resize((payload.size() + 183) / 184 * 184, 0xFF);
    payloads(pid, payload);
}

// Whole transport payloads of 184 bytes each.
void TeletextRecording::payloads(int pid, const Bytes& bytes) {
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
    return std::fclose(file) == 0 && written;
}

} // namespace testing_support
