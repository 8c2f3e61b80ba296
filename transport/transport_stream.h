#pragma once
// MPEG-2 transport stream reading (ISO/IEC 13818-1): 188-byte packets, the PSI sections carried
// in them (PES packets: pes_assembler.h), PCR values and the shifting of time stamps.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ts {

constexpr size_t packetSize = 188;
constexpr uint8_t syncByte = 0x47;

struct Packet {
    const uint8_t* bytes = nullptr; // the whole packet, packetSize bytes
    uint16_t pid = 0;
    bool transportError = false;
    bool payloadStart = false;
    bool hasPcr = false;
    uint64_t pcrBase = 0; // 90 kHz part of the programme clock reference
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

// False when the bytes do not start with the sync byte or the adaptation field overruns.
bool parsePacket(const uint8_t* bytes, Packet& packet);

// Moves the PTS and the DTS of a PES header by ticks, modulo 2^33, as a change of time base does;
// false when the header carries neither (the PTS is read by teletext/pes_packet.h).
bool shiftPesTimeStamps(uint8_t* pes, size_t size, int64_t ticks);
// The same for the PES header that begins in a transport packet (packetSize bytes); false when
// the packet begins none, also when it announces one but carries no payload.
bool shiftPacketTimeStamps(uint8_t* packet, int64_t ticks);

// CRC-32/MPEG-2 as used by PSI sections: a section with its CRC included yields 0.
uint32_t crc32(const uint8_t* data, size_t size);

struct Section {
    uint16_t pid = 0;
    std::vector<uint8_t> bytes; // table_id to the end of the CRC
    bool crcValid = false;
};

// Reassembles PSI sections (pointer field, several sections per packet, sections over several
// packets).
class SectionAssembler {
  public:
    using Sink = std::function<void(Section&&)>;
    explicit SectionAssembler(Sink sink) : deliver(std::move(sink)) {}
    void feed(const Packet& packet);
    // Forgets the section being assembled on a PID, after a continuity error.
    void discard(uint16_t pid) { open.erase(pid); }

  private:
    void consume(uint16_t pid, std::vector<uint8_t>& pending);
    std::map<uint16_t, std::vector<uint8_t>> open;
    Sink deliver;
};

// A recording read whole into memory, as whole packets: bytes outside the packet grid (a partial
// packet at the end, garbage where the sync was lost) are skipped and counted.
class Recording {
  public:
    // False with a message in error when the file cannot be read.
    bool load(const std::string& path, std::string& error);
    size_t packetCount() const { return data.size() / packetSize; }
    const uint8_t* packetBytes(size_t index) const { return data.data() + index * packetSize; }
    uint8_t* packetBytes(size_t index) { return data.data() + index * packetSize; }
    size_t skippedBytes() const { return skipped; }

  private:
    std::vector<uint8_t> data;
    size_t skipped = 0;
};

} // namespace ts
