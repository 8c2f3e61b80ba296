/*
 * Turns one channel argument into channels. It takes an optional @PMT PID and #programme off the
 * path, loads the recording once and surveys it for the PAT's programmes, their PCR PIDs and its
 * damage. It then builds one Channel per programme offered. When a new PMT PID is given, movePmt()
 * rewrites the PMT's packets and the PAT entries inside the shared recording itself before the
 * schedule is built. Each channel then gets its schedule from its PCR PID and one or two lines in
 * the event log.
 */
#include "emulator/channel.h"

#include "emulator/event_log.h"
#include "transport/continuity.h"
#include "transport/program_association.h"

#include <cstdlib>
#include <map>

namespace emulator {

namespace {

// pcrPid keeps its default until a valid PMT section whose PID and programme number both match
// this programme names another.
struct Programme {
    int number;
    int pmtPid;
    int pcrPid = 0x1FFF;
};

// firstErrorPid stays -1, and firstErrorPacket 0, while no continuity error has been found.
struct Survey {
    std::vector<Programme> programmes; // of the first whole PAT, in its order
    size_t continuityErrors = 0, badCrcSections = 0;
    size_t firstErrorPacket = 0;
    int firstErrorPid = -1;
};

bool isPmtPid(const Survey& found, uint16_t pid) {
    for (const Programme& programme : found.programmes)
        if (programme.pmtPid == pid)
            return true;
    return false;
}

// Finds the programmes of the PAT with their PMT and PCR PIDs, and counts the damage.
Survey survey(const ts::Recording& recording) {
    Survey found;
    // Only the first PAT with a valid CRC is read; later PAT sections, of any version, change
    // nothing.
    bool patSeen = false;
    std::map<uint16_t, ts::ContinuityCheck> continuity;
    // Sections with a bad CRC are counted and dropped before any of their bytes are read.
    ts::SectionAssembler psi([&](ts::Section&& section) {
        const std::vector<uint8_t>& b = section.bytes;
        if (!section.crcValid) {
            ++found.badCrcSections;
            return;
        }
        if (section.pid == 0 && b[0] == ts::patTableId && b.size() >= 12 && !patSeen) {
            patSeen = true;
            ts::forEachPatProgramme(b.data(), b.size(), [&](int number, int pmtPid, size_t) {
                found.programmes.push_back({number, pmtPid});
            });
        } else if (b[0] == 0x02 && b.size() >= 12) {
            // Programmes may share a PMT PID: the section names its own.
            int number = b[3] << 8 | b[4];
            // Several programmes may list the same PMT PID, so both the PID and the programme
            // number must match before the PCR PID is taken.
            for (Programme& programme : found.programmes)
                if (programme.pmtPid == section.pid && programme.number == number)
                    programme.pcrPid = (b[8] & 0x1F) << 8 | b[9];
        }
    });
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        // Packets that do not parse are skipped without being counted as damage.
        if (!ts::parsePacket(recording.packetBytes(i), packet))
            continue;
        // On a lost packet, the section being assembled on that PID is discarded, so that no
        // section is stitched together across the gap. The post-increment records the position
        // only for the first error.
        if (continuity[packet.pid].take(packet.bytes) == ts::ContinuityCheck::Lost) {
            if (found.continuityErrors++ == 0) {
                found.firstErrorPacket = i;
                found.firstErrorPid = packet.pid;
            }
            psi.discard(packet.pid);
        }
        // PMT PIDs are known only once the PAT has been read, so PMT packets that come before the
        // first PAT are never assembled.
        if (packet.pid == 0 || isPmtPid(found, packet.pid))
            psi.feed(packet);
    }
    return found;
}

// Writes the CRC of all but the last four bytes into those four bytes, most significant byte
// first. For example, 0x12345678 is stored as 12 34 56 78. The size must be at least 4; the caller
// passes at least 12.
void putCrc(uint8_t* section, size_t size) {
    uint32_t crc = ts::crc32(section, size - 4);
    for (int i = 0; i < 4; ++i)
        section[size - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Moves the PMT to another PID: its packets, and its entry in every PAT section that a packet
// holds whole (a PAT spread over packets keeps the old PID and is reported).
bool movePmt(Channel& channel, int newPid) {
    // Becomes false only when a PAT packet starts a section that is not a whole PAT within that
    // packet.
    bool allMoved = true;
    ts::Recording& recording = *channel.recording;
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        uint8_t* bytes = recording.packetBytes(i);
        ts::Packet packet;
        if (!ts::parsePacket(bytes, packet))
            continue;
        if (packet.pid == channel.pmtPid) {
            // Keeps the top three flag bits of byte 1 and replaces the 13-bit PID. For newPid
            // 0x123, the low bits of byte 1 become 0x01 and byte 2 becomes 0x23.
            bytes[1] = static_cast<uint8_t>((bytes[1] & 0xE0) | newPid >> 8);
            bytes[2] = static_cast<uint8_t>(newPid);
        } else if (packet.pid == 0 && packet.payloadStart && packet.payloadSize > 1) {
            // The offset of the payload, plus one for the pointer field, plus the pointer field's
            // value: where the first section begins.
            size_t start = static_cast<size_t>(packet.payload - bytes) + 1 + packet.payload[0];
            if (start + 3 > ts::packetSize)
                continue;
            uint8_t* section = bytes + start;
            // The 12-bit section length plus the 3 header bytes. For header bytes 0xB0 0x0D, the
            // length is 13 and the size is 16.
            size_t size = 3 + static_cast<size_t>((section[1] & 0x0F) << 8 | section[2]);
            if (section[0] != ts::patTableId || start + size > ts::packetSize || size < 12) {
                allMoved = false;
                continue;
            }
            // at is the offset of the entry within the section; its last two bytes hold the PMT
            // PID under three kept bits.
            ts::forEachPatProgramme(section, size, [&](int, int pmtPid, size_t at) {
                if (pmtPid != channel.pmtPid)
                    return;
                section[at + 2] = static_cast<uint8_t>((section[at + 2] & 0xE0) | newPid >> 8);
                section[at + 3] = static_cast<uint8_t>(newPid);
            });
            // The CRC is recomputed for every whole PAT section, whether or not an entry was
            // rewritten.
            putCrc(section, size);
        }
    }
    // Updated only after the loop, so every packet above is compared with the old PID.
    channel.pmtPid = newPid;
    return allMoved;
}

const char* sourceName(Schedule::Source source) {
    switch (source) {
    case Schedule::Pcr:
        return "PCR";
    case Schedule::Pts:
        return "PTS";
    default:
        return "nothing (1 ms per packet)";
    }
}

} // namespace

// The last play tick plus one packet's spacing, converted to seconds; an empty schedule gives 0.
double Channel::seconds() const {
    if (schedule.playTick.empty())
        return 0;
    return static_cast<double>(schedule.playTick.back() + schedule.spacing) / ticksPerSecond;
}

namespace {

// Takes a number after the last `mark` of text off it: -1 when there is none, -2 when what
// follows the mark is not a number. A mark inside a folder's name belongs to the path.
long takeNumberAfter(std::string& text, char mark) {
    // For "d#1/f.ts@0x20" with '@', this returns 32 and leaves "d#1/f.ts". Then, with '#', a '/'
    // follows the mark, so it returns -1. If -2 is returned, text is left as it was.
    size_t at = text.rfind(mark);
    if (at == std::string::npos || text.find('/', at) != std::string::npos)
        return -1;
    char* end = nullptr;
    // Base 0 reads decimal, 0x hex and, with a leading 0, octal: "010" gives 8.
    long value = std::strtol(text.c_str() + at + 1, &end, 0);
    if (at + 1 == text.size() || *end != '\0' || value < 0)
        return -2;
    text.erase(at);
    return value;
}

// The damage line is written only when something was found; a firstErrorPid of -1 is printed as 0.
void logChannel(const Channel& channel, int number, const Survey& damage) {
    eventLog.event("channel %d: %s, %zu packets, %.1f s, programme %d, PMT PID 0x%x, clock from "
                   "%s of PID 0x%x",
                   number, channel.path.c_str(), channel.recording->packetCount(),
                   channel.seconds(), channel.programNumber, channel.pmtPid,
                   sourceName(channel.schedule.source), channel.schedule.clockPid);
    if (damage.continuityErrors || damage.badCrcSections || channel.recording->skippedBytes())
        eventLog.event("channel %d: damaged recording: %zu continuity errors (first at packet %zu, "
                       "PID 0x%x), %zu sections with a bad CRC, %zu bytes off the packet grid "
                       "skipped",
                       number, damage.continuityErrors, damage.firstErrorPacket,
                       damage.firstErrorPid < 0 ? 0 : damage.firstErrorPid, damage.badCrcSections,
                       channel.recording->skippedBytes());
}

} // namespace

// '@' is taken off before '#', so "f.ts#2@0x100" works, but with "f.ts@0x100#2" the '#2' is left
// behind the number and that gives an error.
bool loadChannels(const std::string& channelArgument, uint64_t leadTicks,
                  std::vector<Channel>& channels, std::string& error) {
    std::string path = channelArgument;
    long newPid = takeNumberAfter(path, '@');
    // A value of -1 means that no @ was given.
    if (newPid == -2 || (newPid >= 0 && (newPid < 0x10 || newPid > 0x1FFE))) {
        error = "channel " + channelArgument + ": the PMT PID after @ must be 0x10..0x1ffe";
        return false;
    }
    long wanted = takeNumberAfter(path, '#');
    // A value of -1 means that no # was given; 0 is refused.
    if (wanted == -2 || wanted == 0 || wanted > 0xFFFF) {
        error = "channel " + channelArgument + ": the programme after # must be 1..65535";
        return false;
    }
    auto recording = std::make_shared<ts::Recording>();
    if (!recording->load(path, error))
        return false;
    // The recording is surveyed once, and the result is shared by every channel made from it.
    Survey found = survey(*recording);

    std::vector<Programme> offered;
    for (const Programme& programme : found.programmes)
        if (wanted < 0 || programme.number == wanted)
            offered.push_back(programme);
    if (wanted >= 0 && offered.empty()) {
        error = "channel " + channelArgument + ": the recording's PAT has no programme " +
                std::to_string(wanted);
        return false;
    }
    if (newPid >= 0 && offered.empty()) {
        error = "channel " + channelArgument + ": the recording has no PAT to move the PMT in";
        return false;
    }
    // Without a PAT the programme number and PMT PID are -1, and the PCR PID keeps its default.
    if (offered.empty()) // without a PAT the recording plays as one channel without a PMT
        offered.push_back({-1, -1});
    else if (newPid >= 0) // only one programme can move to the PMT PID given
        offered.resize(1);

    for (const Programme& programme : offered) {
        Channel channel;
        channel.path = path;
        channel.recording = recording;
        channel.programNumber = programme.number;
        channel.pmtPid = programme.pmtPid;
        channel.pcrPid = programme.pcrPid;
        // Numbered on from the channels already in the vector; the same number is used in the log
        // lines.
        int number = static_cast<int>(channels.size() + 1);
        if (newPid >= 0 && !movePmt(channel, static_cast<int>(newPid)))
            eventLog.event("channel %d: a PAT section spans packets and keeps the old PMT PID",
                           number);
        // The schedule follows the channel's PCR PID, which is the default when no matching PMT
        // named one.
        channel.schedule =
            buildSchedule(*recording, leadTicks, static_cast<uint16_t>(channel.pcrPid));
        // All channels of a multiplex report the same damage counts, because the survey covers the
        // whole recording.
        logChannel(channel, number, found);
        channels.push_back(std::move(channel));
    }
    return true;
}

} // namespace emulator
