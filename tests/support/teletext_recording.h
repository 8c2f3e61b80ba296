#pragma once
// Transport streams made for tests: a PAT, a PMT announcing teletext pages, and teletext PES
// packets with time stamps carrying data units from the teletext encoder, laid out as broadcasts
// lay them out (PES packets a whole number of transport payloads long).

#include "support/pmt_sections.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// One programme of the PAT, with its own PMT and teletext PID.
struct TeletextProgramme {
    int number;
    int pmtPid; // also the PCR PID its PMT names
    int teletextPid;
    std::vector<TeletextPage> pages;
    // With an audio stream the daemon has a clock to show subtitles by; 0 announces none.
    int audioPid = 0;
};

class TeletextRecording {
  public:
    static constexpr int pmtPid = 0xA0;

    explicit TeletextRecording(int teletextPid = 0x100,
                               std::vector<TeletextPage> announced = {{"fra", 2, 0, 0x89}});
    // A multiplex: every programme in the PAT; the packets go to the first one's teletext PID
    // until toProgramme says otherwise.
    explicit TeletextRecording(std::vector<TeletextProgramme> programmes);
    // The PES packets that follow go to the teletext PID of programme index (0-based).
    TeletextRecording& toProgramme(size_t index);
    // One PES packet stamped pts (90 kHz) with these data units, all of one data_unit_id.
    TeletextRecording& packet(uint64_t pts, const std::vector<std::vector<uint8_t>>& units,
                              int unitId = 0x03);
    // One PES packet whose units carry ids of their own, as a channel that sends subtitle units
    // among ordinary ones mixes them.
    TeletextRecording& mixedPacket(uint64_t pts,
                                   const std::vector<std::pair<int, std::vector<uint8_t>>>& units);
    // A packet of the current programme's PMT PID (the PCR PID its PMT names) carrying only a
    // PCR of this base.
    TeletextRecording& clockReference(uint64_t pcrBase);
    // The PAT and PMT again, as broadcasts repeat them.
    TeletextRecording& tables();
    // A new version of the PMT of the current programme: the teletext on another PID with other
    // pages; the packets that follow go there.
    TeletextRecording& reannounce(int pid, std::vector<TeletextPage> announced);

    const Bytes& bytes() const { return stream; }
    // Writes the stream to a file; false when it cannot.
    bool write(const std::string& path) const;

  private:
    void section(int pid, const Bytes& section);
    void payloads(int pid, const Bytes& bytes);

    std::vector<TeletextProgramme> programmes;
    size_t current = 0;
    int pmtVersion = 0;
    Bytes stream;
    uint8_t continuity[8192] = {};
};

} // namespace testing_support
