#pragma once
// Transport streams made for tests: a PAT, a PMT announcing teletext pages, and teletext PES
// packets with time stamps carrying data units from the teletext encoder, laid out as broadcasts
// lay them out (PES packets a whole number of transport payloads long).

#include "support/pmt_sections.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TeletextRecording {
  public:
    static constexpr int pmtPid = 0xA0;

    explicit TeletextRecording(int teletextPid = 0x100,
                               std::vector<TeletextPage> announced = {{"fra", 2, 0, 0x89}});
    // One PES packet stamped pts (90 kHz) with these data units, all of one data_unit_id.
    TeletextRecording& packet(uint64_t pts, const std::vector<std::vector<uint8_t>>& units,
                              int unitId = 0x03);
    // A packet of the PMT PID (the PCR PID the PMT names) carrying only a PCR of this base.
    TeletextRecording& clockReference(uint64_t pcrBase);
    // The PAT and PMT again, as broadcasts repeat them.
    TeletextRecording& tables();
    // A new version of the PMT: the teletext on another PID with other pages; the packets that
    // follow go there.
    TeletextRecording& reannounce(int pid, std::vector<TeletextPage> announced);

    const Bytes& bytes() const { return stream; }
    // Writes the stream to a file; false when it cannot.
    bool write(const std::string& path) const;

  private:
    void section(int pid, const Bytes& section);
    void payloads(int pid, const Bytes& bytes);

    int teletextPid;
    std::vector<TeletextPage> pages;
    int pmtVersion = 0;
    Bytes stream;
    uint8_t continuity[8192] = {};
};

} // namespace testing_support
