/*
 * Feeds transport packets through a section assembler and skips any section whose version and
 * number were already read on its PID. Each new current section becomes either PAT entries or a
 * parsed PMT. The PAT adds programmes and watches their PMT PIDs. Each matching PMT fills in its
 * programme's summary, PCR PID and announced teletext, then reports the programme through the
 * change callback.
 */
#include "programme_tables.h"

#include "service/language_alias.h"
#include "service/pmt_parse.h"
#include "service/read_bits.h"
#include "transport/program_association.h"

namespace {

constexpr int noPcrPid = 0x1FFF;
// A damaged or hostile stream may name programme after programme; memory must not follow it.
constexpr size_t mostProgrammes = 1024;

// version_number, current_next_indicator and section_number of a long section header.
int versionOf(const uint8_t* section) {
    // version_number sits in bits 1 to 5 of byte 5, current_next_indicator in bit 0, and
    // section_number in byte 6.
    return (section[5] >> 1) & 0x1F;
}
bool isCurrent(const uint8_t* section) {
    return section[5] & 1;
}

// The pages of one teletext descriptor, as announced.
void addPages(TeletextStream& stream, const uint8_t* body, int length) {
    forEachAnnouncedPage(body, length, [&stream](const TeletextAnnouncement& announced) {
        AnnouncedPage page{};
        normaliseLanguage(page.language, announced.language);
        page.type = announced.type;
        // e.g. magazine 8 with page byte 0x88 gives 0x888.
        page.page = announced.magazine << 8 | announced.pageByte;
        stream.pages.push_back(page);
    });
}

} // namespace

ProgrammeTables::ProgrammeTables(Changed onChange, void* changeContext)
    : changed(onChange), context(changeContext),
      assembler([this](ts::Section&& s) { section(std::move(s)); }), seen(8192) {
    // PID 0 carries the PAT, so it is watched before any PAT has named a PMT PID.
    watched.set(0);
}

bool ProgrammeTables::alreadyRead(const ts::Packet& packet) {
    Seen& last = seen[packet.pid];
    // A continuation packet follows the decision made at the start of its section.
    if (!packet.payloadStart)
        return last.skipping;
    last.skipping = false;
    // Only a section that starts right after the pointer field can be told by its header.
    const uint8_t* p = packet.payload;
    // Short payloads and a non-zero pointer field go on to full assembly.
    if (packet.payloadSize < 9 || p[0] != 0)
        return false;
    const uint8_t* section = p + 1;
    int number = section[6];
    // e.g. once version 3 section 0 has been read, a new start of version 3 section 0 is skipped,
    // together with its later packets and any partial data the assembler holds for the PID.
    bool known = versionOf(section) == last.version && number < 32 &&
                 (last.sections >> number & 1) && isCurrent(section);
    if (known) {
        last.skipping = true;
        assembler.discard(packet.pid);
    }
    return known;
}

void ProgrammeTables::take(const uint8_t* bytes) {
    ts::Packet packet;
    if (!ts::parsePacket(bytes, packet) || alreadyRead(packet))
        return;
    assembler.feed(packet);
}

void ProgrammeTables::section(ts::Section&& s) {
    const std::vector<uint8_t>& b = s.bytes;
    // Only sections with a valid CRC, at least 12 bytes, and both section_syntax_indicator and
    // current_next_indicator set are read.
    if (!s.crcValid || b.size() < 12 || !(b[1] & 0x80) || !isCurrent(b.data()))
        return;
    Seen& last = seen[s.pid];
    // A new version forgets which sections were read, so each of its sections is read again.
    if (versionOf(b.data()) != last.version) {
        last.version = versionOf(b.data());
        last.sections = 0;
    }
    if (b[6] < 32)
        last.sections |= 1u << b[6];
    if (s.pid == 0 && b[0] == ts::patTableId)
        readPat(b);
    else if (b[0] == pmtTableId)
        readPmt(s.pid, b);
}

void ProgrammeTables::readPat(const std::vector<uint8_t>& b) {
    patSeen = true;
    ts::forEachPatProgramme(b.data(), b.size(), [this](int number, int pid, size_t) {
        bool listed = false;
        for (const Programme& programme : list)
            listed |= programme.number == number && programme.pmtPid == pid;
        // A repeated pair of number and PID is ignored, and once mostProgrammes entries exist, new
        // ones are dropped.
        if (listed || list.size() >= mostProgrammes)
            return;
        Programme programme;
        programme.number = number;
        programme.pmtPid = pid;
        list.push_back(programme);
        watched.set(static_cast<size_t>(pid));
    });
}

void ProgrammeTables::readPmt(uint16_t pid, const std::vector<uint8_t>& b) {
    PmtSectionHeader header;
    if (readPmtHeader(b.data(), static_cast<int>(b.size()), header) != 0)
        return;
    // program_number is the table_id_extension in bytes 3 and 4; only the list entry with this PMT
    // PID and this number takes the section.
    int number = b[3] << 8 | b[4];
    for (Programme& programme : list) {
        if (programme.pmtPid != pid || programme.number != number)
            continue;
        parseStreamLoop(programme.info, pid, b.data(), header);
        // PCR_PID is the 13 bits after 3 reserved bits at byte 8; 0x1FFF means none and becomes
        // -1.
        int pcrPid = static_cast<int>(readBits(&b[8], 3, 13));
        programme.pcrPid = pcrPid == noPcrPid ? -1 : pcrPid;
        programme.teletext = announcedTeletext(b.data(), header);
        programme.known = true;
        changed(context, programme);
    }
}

std::vector<TeletextStream> announcedTeletext(const uint8_t* section,
                                              const PmtSectionHeader& header) {
    std::vector<TeletextStream> streams;
    forEachStream(
        section, header, [&](int streamType, int pid, const uint8_t* descriptors, int length) {
            // Only privateDataStreamType entries with at least one teletext descriptor are kept;
            // several such descriptors add their pages to the same entry.
            if (streamType != privateDataStreamType)
                return;
            TeletextStream stream{pid, {}};
            bool teletext = false;
            walkDescriptors(descriptors, length, [&](int tag, const uint8_t* body, int bodyLength) {
                if (tag == teletextDescriptorTag) {
                    teletext = true;
                    addPages(stream, body, bodyLength);
                }
                return true;
            });
            if (teletext)
                streams.push_back(stream);
        });
    return streams;
}

// Types 1 to 5 are named; any other value is a reserved type.
const char* pageTypeName(int type) {
    switch (type) {
    case 1:
        return "initial page";
    case 2:
        return "subtitles";
    case 3:
        return "additional information";
    case 4:
        return "programme schedule";
    case 5:
        return "subtitles for the hearing impaired";
    default:
        return "reserved type";
    }
}
