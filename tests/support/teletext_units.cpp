/*
 * Reassembles one PID's PES packets from a transport stream recording and splits each payload into
 * teletext data units. readTeletextPes feeds only that PID's transport packets to the assembler,
 * and the assembler's callback turns each finished PES into a TeletextPes through unitsOf.
 */
#include "support/teletext_units.h"

#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

namespace testing_support {

namespace {

// EN 300 472: after the PES header, a data_identifier of 0x10..0x1F, then units of
// id, length and bytes.
TeletextPes unitsOf(const ts::PesPacket& pes) {
    TeletextPes packet;
    packet.pts = pes.hasPts ? pes.pts : 0;
    const std::vector<uint8_t>& b = pes.bytes;
    if (b.size() < 10)
        return packet;
    // Byte 8 of a PES header holds the length of the optional header fields, so the
    // data_identifier sits at 9 plus that length: with 5 it is byte 14.
    size_t position = 9 + b[8];
    // A packet without a valid identifier yields only its PTS and no units.
    if (position >= b.size() || (b[position] & 0xF0) != 0x10)
        return packet;
    ++position;
    while (position + 2 <= b.size()) {
        int id = b[position];
        size_t length = b[position + 1];
        // A unit that runs past the end stops the walk; the units before it are kept.
        if (position + 2 + length > b.size())
            break;
        packet.units.push_back({id, {b.begin() + position + 2, b.begin() + position + 2 + length}});
        position += 2 + length;
    }
    return packet;
}

} // namespace

std::vector<TeletextPes> readTeletextPes(const std::string& recording, uint16_t pid) {
    std::vector<TeletextPes> packets;
    ts::Recording stream;
    std::string error;
    if (!stream.load(recording, error))
        return packets;
    ts::PesAssembler assembler([&](ts::PesPacket&& pes) {
        if (pes.pid == pid)
            packets.push_back(unitsOf(pes));
    });
    for (size_t i = 0; i < stream.packetCount(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(stream.packetBytes(i), packet) && packet.pid == pid)
            assembler.feed(packet);
    }
    assembler.finish();
    return packets;
}

} // namespace testing_support
