#pragma once
// The PES packets of every PID of a stream, gathered by one collector per PID with the rules of
// pes_collector.h (a packet cut short by a gap is handed on as far as it came, marked so), each
// handed on with its time stamp.

#include "transport/pes_collector.h"
#include "transport/transport_stream.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ts {

struct PesPacket {
    uint16_t pid = 0;
    std::vector<uint8_t> bytes; // the PES packet, start code included
    bool whole = true;          // false: cut short by a lost, damaged or scrambled packet
    bool hasPts = false;
    uint64_t pts = 0;
};

class PesAssembler {
  public:
    using Sink = std::function<void(PesPacket&&)>;
    explicit PesAssembler(Sink sink) : deliver(std::move(sink)) {}
    void feed(const Packet& packet);
    // Forgets the packet being gathered on a PID, and its continuity counter.
    void discard(uint16_t pid) { open.erase(pid); }
    // Hands on the packets still open at the end of the stream.
    void finish();

  private:
    using Collector = BasicPesCollector<GrowingPesBuffer>;
    void handOn(uint16_t pid, Collector& collector, size_t size, bool whole);

    std::map<uint16_t, Collector> open;
    Sink deliver;
};

} // namespace ts
