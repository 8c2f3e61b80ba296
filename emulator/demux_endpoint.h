#pragma once
// The demultiplexer "/dev/dvb/card0/demux0". Each descriptor holds at most one filter:
//  - a section filter (PID, table_id filter/mask/mode, time-out, one-shot, CRC check): a read
//    returns one whole section that passed the filter, or fails with ETIMEDOUT when no section
//    came within the time-out after the filter started;
//  - a PES filter with tap output: each PES packet of the PID becomes readable whole when its
//    last transport packet is played (packets begun before the filter started are skipped); a
//    read returns what is there, up to the size asked, and blocks only while nothing is.
// Reads block as the kernel's do; a filter whose buffer overflows (a reader that does not keep
// up) loses its data and the next read fails with EOVERFLOW. DMX_STOP, DMX_START and
// DMX_GET_STC of both generations are answered; unknown requests fail with ENOTTY, bad
// parameters with EINVAL. The "fault" command makes the PES filters misbehave on purpose.

#include "emulator/demux_faults.h"
#include "emulator/device_endpoint.h"
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include <deque>
#include <functional>
#include <vector>

namespace emulator {

class DemuxEndpoint : public DeviceEndpoint {
  public:
    DemuxEndpoint(EventLoop& eventLoop, std::function<uint64_t()> clock)
        : DeviceEndpoint(eventLoop, "demux"), stc(std::move(clock)) {}

    // A packet of the current channel has just been played.
    void played(const ts::Packet& packet);
    // The stream starts over (zap, next round): reassembly starts afresh.
    void restarted();
    // Packets were lost on a PID: what was being reassembled there is dropped.
    void lostPackets(uint16_t pid);
    // Section filter time-outs.
    void tick(TimePoint now);
    // The "fault" command: faults of the PES filters from now on (see DemuxFaults).
    std::string fault(const std::vector<std::string>& words) {
        return faults.command(words, Clock::now());
    }

  private:
    struct Filter;
    struct DemuxClient;

    std::unique_ptr<Client> newClient() override;
    void handle(Client& client, const emu::RequestHeader& header, const uint8_t* record) override;
    void leaving(Client& client) override;

    void ioctl(DemuxClient& client, uint64_t code, const uint8_t* record, size_t size);
    void setSectionFilter(DemuxClient& client, uint16_t pid, const uint8_t* filter,
                          const uint8_t* mask, const uint8_t* mode, uint32_t timeout,
                          uint32_t flags);
    void setPesFilter(DemuxClient& client, uint16_t pid, uint32_t input, uint32_t output,
                      uint32_t flags);
    void start(DemuxClient& client);
    void enqueue(DemuxClient& client, std::vector<uint8_t>&& bytes);
    void section(DemuxClient& client, ts::Section&& section);
    // Answers the client's read if the filter has something to say.
    bool answerRead(DemuxClient& client, bool nowOrNever);
    // What the filter holds for its reader is lost, as when the kernel's buffer overflows.
    void loseBuffer(DemuxClient& client);

    std::function<uint64_t()> stc;
    DemuxFaults faults;
};

} // namespace emulator
