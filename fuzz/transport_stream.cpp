// The transport stream reader of the emulator and the tools on a recording of any content: the
// packet grid and its lost sync, packet headers and adaptation fields, PES and section
// reassembly, the emulator's loading of a channel (its PAT and PMT, a PMT moved to another PID,
// the play schedule from PCR or PTS) and its moving of the PES time stamps when its clock moves.
// The packets found in bytes read piece by piece, as a tool reads a stream, are those found in the
// bytes at once.
//
// Input: a flags byte (bit 0: offer the channel under PMT PID 0x1ff, bit 1: a longer lead), the
// size of the pieces, then the recording.

#include "fuzz_input.h"
#include "memory_file.h"

#include "emulator/channel.h"
#include "emulator/event_log.h"
#include "teletext/pes_packet.h"
#include "transport/packet_sync.h"
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Moves the time stamps of the PES header a packet begins as the player does when its clock
// moves: the PTS read back has moved by the ticks modulo 2^33, and only the stamps' bytes change.
void shiftTimeStamps(const uint8_t* bytes, const ts::Packet& packet, int64_t ticks) {
    uint8_t moved[ts::packetSize];
    std::memcpy(moved, bytes, sizeof moved);
    size_t at = ts::packetSize - packet.payloadSize;
    uint64_t before = 0, after = 0;
    bool stamped = packet.payloadStart && packet.payload &&
                   teletext::readPresentationTime(packet.payload, packet.payloadSize, before);
    if (ts::shiftPacketTimeStamps(moved, ticks) != stamped)
        __builtin_trap();
    if (!stamped)
        return;
    constexpr uint64_t mask = (uint64_t{1} << 33) - 1;
    if (!teletext::readPresentationTime(moved + at, packet.payloadSize, after) ||
        after != ((before + static_cast<uint64_t>(ticks)) & mask))
        __builtin_trap();
    for (size_t i = 0; i < ts::packetSize; ++i)
        if (moved[i] != bytes[i] && (i < at + 9 || i >= at + 19))
            __builtin_trap(); // a byte outside the PTS and the DTS
}

// Reassembles every PID as a tool that reads a recording does; checks what comes out.
void reassemble(const ts::Recording& recording) {
    ts::PesAssembler pes([](ts::PesPacket&& packet) {
        const std::vector<uint8_t>& b = packet.bytes;
        if (b.empty() && packet.hasPts)
            __builtin_trap();
        // A packet handed on whole has the length its header announces.
        size_t announced = b.size() >= 6 ? static_cast<size_t>(b[4] << 8 | b[5]) : 0;
        if (packet.whole && announced != 0 && b.size() != announced + 6)
            __builtin_trap();
    });
    ts::SectionAssembler sections([](ts::Section&& section) {
        const std::vector<uint8_t>& b = section.bytes;
        if (b.size() < 3 || b.size() != 3 + static_cast<size_t>((b[1] & 0x0F) << 8 | b[2]))
            __builtin_trap(); // not one whole section
    });
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        if (!ts::parsePacket(recording.packetBytes(i), packet))
            continue;
        const uint8_t* bytes = recording.packetBytes(i);
        if (packet.payload && (packet.payload < bytes ||
                               packet.payload + packet.payloadSize > bytes + ts::packetSize))
            __builtin_trap(); // a payload outside its packet
        shiftTimeStamps(bytes, packet, static_cast<int64_t>(5 * emulator::ticksPerSecond));
        shiftTimeStamps(bytes, packet, -(int64_t{1} << 32) - 1); // back across the wrap
        pes.feed(packet);
        sections.feed(packet);
    }
    pes.finish();
}

struct Found {
    std::vector<uint8_t> packets; // one after the other
    size_t skipped = 0;
};

// The packets of the bytes, read in pieces of the given size (the whole at once for 0), keeping
// in front of each piece what the scan of the last left.
Found packetsOf(const std::vector<uint8_t>& bytes, size_t piece) {
    Found found;
    ts::PacketSync sync;
    auto take = [&found](const uint8_t* packet) {
        found.packets.insert(found.packets.end(), packet, packet + ts::packetSize);
    };
    std::vector<uint8_t> buffer;
    for (size_t at = 0;;) {
        size_t n = std::min(piece ? piece : bytes.size(), bytes.size() - at);
        buffer.insert(buffer.end(), bytes.begin() + static_cast<long>(at),
                      bytes.begin() + static_cast<long>(at + n));
        at += n;
        bool atEnd = n == 0; // the read that finds the end brings nothing
        size_t used = sync.scan(buffer.data(), buffer.size(), atEnd, take);
        if (atEnd)
            break;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(used));
    }
    found.skipped = sync.skippedBytes();
    return found;
}

void comparePieces(const std::vector<uint8_t>& bytes, size_t piece) {
    Found whole = packetsOf(bytes, 0), pieces = packetsOf(bytes, piece);
    if (whole.packets != pieces.packets || whole.skipped != pieces.skipped)
        __builtin_trap(); // the packets found depend on how the bytes were read
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = std::fopen("/dev/null", "w");
    static fuzzing::MemoryFile file;
    emulator::eventLog.open(quiet);
    fuzzing::FuzzInput in(data, size);
    uint8_t flags = in.byte();
    size_t piece = 1 + in.word() % 2048;
    std::vector<uint8_t> bytes = in.rest();
    comparePieces(bytes, piece);
    file.fill(bytes.data(), bytes.size());

    std::string channelArgument = std::string(file.path()) + (flags & 1 ? "@0x1ff" : "");
    uint64_t lead = flags & 2 ? 5 * emulator::ticksPerSecond : 0;
    std::vector<emulator::Channel> channels;
    std::string error;
    if (!emulator::loadChannels(channelArgument, lead, channels, error))
        return 0;
    if (channels.empty())
        __builtin_trap(); // a recording taken without a channel to play it
    for (const emulator::Channel& channel : channels)
        if (channel.schedule.playTick.size() != channel.recording->packetCount() ||
            channel.schedule.clock.size() != channel.recording->packetCount())
            __builtin_trap(); // a packet without its time
    reassemble(*channels.front().recording);
    return 0;
}
