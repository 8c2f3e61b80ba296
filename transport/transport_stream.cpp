#include "transport/transport_stream.h"

#include "teletext/pes_packet.h"
#include "transport/packet_sync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ts {

bool parsePacket(const uint8_t* bytes, Packet& packet) {
    if (bytes[0] != syncByte)
        return false;
    packet = Packet{};
    packet.bytes = bytes;
    packet.transportError = bytes[1] & 0x80;
    packet.payloadStart = bytes[1] & 0x40;
    packet.pid = static_cast<uint16_t>((bytes[1] & 0x1F) << 8 | bytes[2]);
    uint8_t control = (bytes[3] >> 4) & 3;
    size_t offset = 4;
    if (control & 2) {
        size_t length = bytes[4];
        if (5 + length > packetSize)
            return false;
        if (length >= 7 && (bytes[5] & 0x10)) {
            const uint8_t* p = bytes + 6;
            packet.hasPcr = true;
            packet.pcrBase =
                static_cast<uint64_t>(p[0]) << 25 | p[1] << 17 | p[2] << 9 | p[3] << 1 | p[4] >> 7;
        }
        offset = 5 + length;
    }
    if (control & 1) {
        packet.payload = bytes + offset;
        packet.payloadSize = packetSize - offset;
    }
    return true;
}

namespace {

// The prefix bits and the marker bits stay as they were.
void writeTimeStamp(uint8_t* b, uint64_t value) {
    b[0] = static_cast<uint8_t>((b[0] & 0xF1) | ((value >> 29) & 0x0E));
    b[1] = static_cast<uint8_t>(value >> 22);
    b[2] = static_cast<uint8_t>((b[2] & 0x01) | ((value >> 14) & 0xFE));
    b[3] = static_cast<uint8_t>(value >> 7);
    b[4] = static_cast<uint8_t>((b[4] & 0x01) | ((value << 1) & 0xFE));
}

} // namespace

bool shiftPesTimeStamps(uint8_t* pes, size_t size, int64_t ticks) {
    if (!teletext::hasPresentationTime(pes, size))
        return false;
    auto shift = [ticks](uint8_t* stamp) {
        constexpr uint64_t mask = (uint64_t{1} << 33) - 1;
        writeTimeStamp(stamp, (teletext::timeStampAt(stamp) + static_cast<uint64_t>(ticks)) & mask);
    };
    constexpr size_t at = teletext::pesHeaderFixed, stamp = teletext::timeStampBytes;
    shift(pes + at);
    // The DTS follows the PTS, where the header has room for both.
    if ((pes[7] & 0xC0) == 0xC0 && pes[8] >= 2 * stamp && size >= at + 2 * stamp)
        shift(pes + at + stamp);
    return true;
}

bool shiftPacketTimeStamps(uint8_t* bytes, int64_t ticks) {
    Packet packet;
    if (!parsePacket(bytes, packet) || !packet.payloadStart || !packet.payload)
        return false;
    return shiftPesTimeStamps(bytes + packetSize - packet.payloadSize, packet.payloadSize, ticks);
}

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

void SectionAssembler::consume(uint16_t pid, std::vector<uint8_t>& pending) {
    while (pending.size() >= 3 && pending[0] != 0xFF) {
        size_t length = 3 + static_cast<size_t>((pending[1] & 0x0F) << 8 | pending[2]);
        if (pending.size() < length)
            return;
        Section section;
        section.pid = pid;
        section.bytes.assign(pending.begin(), pending.begin() + length);
        // Sections with the syntax indicator end in a CRC; the rest carry none to check.
        section.crcValid = !(pending[1] & 0x80) || crc32(section.bytes.data(), length) == 0;
        pending.erase(pending.begin(), pending.begin() + length);
        deliver(std::move(section));
    }
    if (!pending.empty() && pending[0] == 0xFF)
        pending.clear(); // stuffing to the end of the packet
}

void SectionAssembler::feed(const Packet& packet) {
    if (!packet.payload || packet.transportError || packet.payloadSize == 0)
        return;
    const uint8_t* payload = packet.payload;
    size_t size = packet.payloadSize;
    auto found = open.find(packet.pid);
    if (packet.payloadStart) {
        size_t pointer = payload[0];
        if (1 + pointer > size)
            return;
        if (found != open.end()) {
            found->second.insert(found->second.end(), payload + 1, payload + 1 + pointer);
            consume(packet.pid, found->second);
        }
        std::vector<uint8_t>& pending = open[packet.pid];
        pending.assign(payload + 1 + pointer, payload + size);
        consume(packet.pid, pending);
    } else if (found != open.end() && !found->second.empty()) {
        found->second.insert(found->second.end(), payload, payload + size);
        consume(packet.pid, found->second);
    }
}

bool Recording::load(const std::string& path, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> raw;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        raw.insert(raw.end(), buffer, buffer + n);
    std::fclose(file);
    // Keep the packets that stand on the grid; garbage between them is skipped.
    data.clear();
    PacketSync sync;
    sync.scan(raw.data(), raw.size(), true, [this](const uint8_t* packet) {
        data.insert(data.end(), packet, packet + packetSize);
    });
    skipped = sync.skippedBytes();
    // Random bytes meet two sync bytes a packet apart now and then, with much garbage around
    // them; a stream is convincing once packets follow each other in a run, or when most of it
    // stands on the grid (a short recording cut out with a little damage).
    if (data.empty() || (!sync.convinced() && skipped > data.size())) {
        error = path + ": not a transport stream";
        return false;
    }
    return true;
}

} // namespace ts
