/*
 * Turns each PES packet that a per-PID collector completes into a PesPacket with its PTS and hands
 * it to the sink; finish flushes every PID still open.
 */
#include "transport/pes_assembler.h"

#include "teletext/pes_packet.h"

namespace ts {

void PesAssembler::handOn(uint16_t pid, Collector& collector, size_t size, bool whole) {
    PesPacket pes;
    pes.pid = pid;
    pes.whole = whole;
    // The bytes are moved, not copied; the collector clears its buffer before its next start, and
    // resize drops the stuffing past the announced length.
    pes.bytes = std::move(collector.bytes().vector());
    pes.bytes.resize(size);
    pes.hasPts = teletext::readPresentationTime(pes.bytes.data(), size, pes.pts);
    deliver(std::move(pes));
}

void PesAssembler::feed(const Packet& packet) {
    // A PID seen for the first time gets a fresh collector here.
    Collector& collector = open[packet.pid];
    collector.take(packet.bytes,
                   [&](size_t size, bool whole) { handOn(packet.pid, collector, size, whole); });
}

void PesAssembler::finish() {
    for (auto& entry : open) {
        uint16_t pid = entry.first;
        Collector& collector = entry.second;
        collector.finish([&](size_t size, bool whole) { handOn(pid, collector, size, whole); });
    }
    open.clear();
}

} // namespace ts
