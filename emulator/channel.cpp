#include "emulator/channel.h"

#include "emulator/event_log.h"

#include <cstdlib>
#include <map>

namespace emulator {

namespace {

struct Survey {
    size_t continuityErrors = 0, badCrcSections = 0;
    size_t firstErrorPacket = 0;
    int firstErrorPid = -1;
};

// Finds the first programme of the PAT, its PMT and PCR PIDs, and counts the damage.
Survey survey(Channel& channel) {
    Survey found;
    std::map<uint16_t, int> lastContinuity;
    ts::SectionAssembler psi([&](ts::Section&& section) {
        const std::vector<uint8_t>& b = section.bytes;
        if (!section.crcValid) {
            ++found.badCrcSections;
            return;
        }
        if (section.pid == 0 && b[0] == 0x00 && b.size() >= 12 && channel.pmtPid < 0) {
            for (size_t at = 8; at + 4 <= b.size() - 4; at += 4) {
                int number = b[at] << 8 | b[at + 1];
                if (number != 0) {
                    channel.programNumber = number;
                    channel.pmtPid = (b[at + 2] & 0x1F) << 8 | b[at + 3];
                    break;
                }
            }
        } else if (section.pid == channel.pmtPid && b[0] == 0x02 && b.size() >= 12) {
            channel.pcrPid = (b[8] & 0x1F) << 8 | b[9];
        }
    });
    ts::Recording& recording = channel.recording;
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        if (!ts::parsePacket(recording.packetBytes(i), packet))
            continue;
        if (packet.payload) {
            auto last = lastContinuity.find(packet.pid);
            // A repeated counter is an allowed duplicate; any other step is a loss.
            if (last != lastContinuity.end() && packet.continuity != last->second &&
                packet.continuity != ((last->second + 1) & 0x0F)) {
                if (found.continuityErrors++ == 0) {
                    found.firstErrorPacket = i;
                    found.firstErrorPid = packet.pid;
                }
                psi.discard(packet.pid);
            }
            lastContinuity[packet.pid] = packet.continuity;
        }
        if (packet.pid == 0 || static_cast<int>(packet.pid) == channel.pmtPid)
            psi.feed(packet);
    }
    return found;
}

void putCrc(uint8_t* section, size_t size) {
    uint32_t crc = ts::crc32(section, size - 4);
    for (int i = 0; i < 4; ++i)
        section[size - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Moves the PMT to another PID: its packets, and its entry in every PAT section that a packet
// holds whole (a PAT spread over packets keeps the old PID and is reported).
bool movePmt(Channel& channel, int newPid) {
    bool allMoved = true;
    for (size_t i = 0; i < channel.recording.packetCount(); ++i) {
        uint8_t* bytes = channel.recording.packetBytes(i);
        ts::Packet packet;
        if (!ts::parsePacket(bytes, packet))
            continue;
        if (packet.pid == channel.pmtPid) {
            bytes[1] = static_cast<uint8_t>((bytes[1] & 0xE0) | newPid >> 8);
            bytes[2] = static_cast<uint8_t>(newPid);
        } else if (packet.pid == 0 && packet.payloadStart && packet.payloadSize > 1) {
            size_t start = static_cast<size_t>(packet.payload - bytes) + 1 + packet.payload[0];
            if (start + 3 > ts::packetSize)
                continue;
            uint8_t* section = bytes + start;
            size_t size = 3 + static_cast<size_t>((section[1] & 0x0F) << 8 | section[2]);
            if (section[0] != 0x00 || start + size > ts::packetSize || size < 12) {
                allMoved = false;
                continue;
            }
            for (size_t at = 8; at + 4 <= size - 4; at += 4) {
                if (((section[at + 2] & 0x1F) << 8 | section[at + 3]) == channel.pmtPid) {
                    section[at + 2] = static_cast<uint8_t>((section[at + 2] & 0xE0) | newPid >> 8);
                    section[at + 3] = static_cast<uint8_t>(newPid);
                }
            }
            putCrc(section, size);
        }
    }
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

double Channel::seconds() const {
    if (schedule.playTick.empty())
        return 0;
    return static_cast<double>(schedule.playTick.back() + schedule.spacing) / ticksPerSecond;
}

bool loadChannel(const std::string& spec, int number, uint64_t leadTicks, Channel& channel,
                 std::string& error) {
    size_t at = spec.rfind('@');
    int newPid = -1;
    channel.path = spec;
    if (at != std::string::npos) {
        char* end = nullptr;
        long pid = std::strtol(spec.c_str() + at + 1, &end, 0);
        if (*end != '\0' || pid < 0x10 || pid > 0x1FFE) {
            error = "channel " + spec + ": the PMT PID after @ must be 0x10..0x1ffe";
            return false;
        }
        newPid = static_cast<int>(pid);
        channel.path = spec.substr(0, at);
    }
    if (!channel.recording.load(channel.path, error))
        return false;
    Survey damage = survey(channel);
    if (newPid >= 0) {
        if (channel.pmtPid < 0) {
            error = "channel " + spec + ": the recording has no PAT to move the PMT in";
            return false;
        }
        if (!movePmt(channel, newPid))
            eventLog.event("channel %d: a PAT section spans packets and keeps the old PMT PID",
                           number);
    }
    channel.schedule =
        buildSchedule(channel.recording, leadTicks, static_cast<uint16_t>(channel.pcrPid));
    eventLog.event("channel %d: %s, %zu packets, %.1f s, programme %d, PMT PID 0x%x, clock from "
                   "%s of PID 0x%x",
                   number, channel.path.c_str(), channel.recording.packetCount(), channel.seconds(),
                   channel.programNumber, channel.pmtPid, sourceName(channel.schedule.source),
                   channel.schedule.clockPid);
    if (damage.continuityErrors || damage.badCrcSections || channel.recording.skippedBytes())
        eventLog.event("channel %d: damaged recording: %zu continuity errors (first at packet %zu, "
                       "PID 0x%x), %zu sections with a bad CRC, %zu bytes off the packet grid "
                       "skipped",
                       number, damage.continuityErrors, damage.firstErrorPacket,
                       damage.firstErrorPid < 0 ? 0 : damage.firstErrorPid, damage.badCrcSections,
                       channel.recording.skippedBytes());
    return true;
}

} // namespace emulator
