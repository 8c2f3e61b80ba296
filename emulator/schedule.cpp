/*
 * Gives each packet of a recording a clock value and a play time in ticks. Packets are anchored to
 * the PCR of one PID, or else to PTS minus a lead, or else to a fixed pace; anchors are unwrapped
 * and cleared of small backward steps. A mean spacing from steady anchor pairs fills in the
 * packets between and beyond the anchors. Play times add each step up to longestStep and use the
 * spacing across splices, so play time never goes backwards.
 */
#include "emulator/schedule.h"

#include "transport/pes_assembler.h"

#include <map>

namespace emulator {

namespace {

// PCR bases and PTS are 33-bit counters that wrap at 2^33.
constexpr int64_t wrap = int64_t{1} << 33;
// Steps beyond these are splices, not the pace of the stream.
constexpr int64_t longestStep = 10 * ticksPerSecond;
// Backward steps up to one second count as reordering and are dropped in straighten; longer ones
// count as jumps.
constexpr int64_t reorderTolerance = ticksPerSecond;
// One millisecond per packet when nothing in the recording tells its pace.
constexpr int64_t nominalSpacing = ticksPerSecond / 1000;

struct Anchor {
    size_t index;
    int64_t value;
};

// 0x1FFF on entry means any PID: the first PID seen carrying a PCR is taken and written back.
std::vector<Anchor> pcrAnchors(const ts::Recording& recording, uint16_t& pid) {
    std::vector<Anchor> anchors;
    for (size_t i = 0; i < recording.packetCount(); ++i) {
        ts::Packet packet;
        if (!ts::parsePacket(recording.packetBytes(i), packet) || !packet.hasPcr)
            continue;
        if (pid == 0x1FFF)
            pid = packet.pid;
        if (packet.pid == pid)
            anchors.push_back({i, static_cast<int64_t>(packet.pcrBase)});
    }
    return anchors;
}

// Each PES packet with a PTS is complete `lead` ticks before it; the PID chosen is the one with
// the most time stamps, leaving out video, whose time stamps come out of order.
std::vector<Anchor> ptsAnchors(const ts::Recording& recording, int64_t lead, uint16_t& pid) {
    std::map<uint16_t, std::vector<Anchor>> byPid;
    std::map<uint16_t, bool> video;
    size_t current = 0;
    ts::PesAssembler assembler([&](ts::PesPacket&& pes) {
        if (!pes.whole || !pes.hasPts)
            return;
        byPid[pes.pid].push_back({current, static_cast<int64_t>(pes.pts) - lead});
        // Stream ids 0xE0 to 0xEF mark video; bytes[3] is the stream id after the 00 00 01 prefix.
        video[pes.pid] = (pes.bytes[3] & 0xF0) == 0xE0;
    });
    for (; current < recording.packetCount(); ++current) {
        ts::Packet packet;
        if (ts::parsePacket(recording.packetBytes(current), packet))
            assembler.feed(packet);
    }
    const std::vector<Anchor>* best = nullptr;
    for (const auto& [candidate, anchors] : byPid) {
        // A PID that is not video beats a video one; between two of the same kind, the one with
        // more anchors wins, and a tie goes to the lower PID because the map is ordered.
        bool better = !best || (video[pid] && !video[candidate]) ||
                      (video[pid] == video[candidate] && anchors.size() > best->size());
        if (better) {
            best = &anchors;
            pid = candidate;
        }
    }
    return best ? *best : std::vector<Anchor>{};
}

// Undoes 33-bit wraps and drops samples that only wobble backwards; a real jump stays a jump.
std::vector<Anchor> straighten(const std::vector<Anchor>& raw) {
    std::vector<Anchor> kept;
    int64_t offset = 0;
    for (Anchor a : raw) {
        if (!kept.empty()) {
            int64_t last = kept.back().value;
            // With last at 2^33 - 100 and a next value of 50, 50 is below last - 2^32, so the
            // offset grows by 2^33 and the value becomes 2^33 + 50.
            if (a.value + offset < last - wrap / 2)
                offset += wrap;
            a.value += offset;
            if (a.value < last && a.value >= last - reorderTolerance)
                continue;
        }
        kept.push_back(a);
    }
    return kept;
}

bool steady(const Anchor& a, const Anchor& b) {
    // Steady means a later packet, a clock that does not go back, and a step of at most ten
    // seconds.
    return b.index > a.index && b.value >= a.value && b.value - a.value <= longestStep;
}

} // namespace

Schedule buildSchedule(const ts::Recording& recording, uint64_t leadTicks, uint16_t pcrPid) {
    Schedule schedule;
    uint16_t pid = pcrPid;
    std::vector<Anchor> anchors = straighten(pcrAnchors(recording, pid));
    schedule.source = Schedule::Pcr;
    // Fewer than two anchors cannot give a pace.
    if (anchors.size() < 2) {
        pid = 0x1FFF;
        anchors = straighten(ptsAnchors(recording, static_cast<int64_t>(leadTicks), pid));
        schedule.source = Schedule::Pts;
    }
    if (anchors.size() < 2) {
        anchors.clear();
        schedule.source = Schedule::Nominal;
        pid = 0x1FFF;
    }
    schedule.clockPid = pid;

    int64_t ticks = 0, packets = 0;
    for (size_t k = 1; k < anchors.size(); ++k) {
        if (steady(anchors[k - 1], anchors[k])) {
            ticks += anchors[k].value - anchors[k - 1].value;
            packets += static_cast<int64_t>(anchors[k].index - anchors[k - 1].index);
        }
    }
    // 9000 ticks over 100 packets gives 90 a packet; integer division can give 0, hence the floor
    // of 1.
    int64_t spacing = packets > 0 && ticks > 0 ? ticks / packets : nominalSpacing;
    if (spacing == 0)
        spacing = 1;

    size_t count = recording.packetCount();
    std::vector<int64_t> clock(count);
    // i only grows, so k only moves forward and the walk stays linear.
    size_t k = 0; // the first anchor at or after packet i
    for (size_t i = 0; i < count; ++i) {
        if (anchors.empty()) {
            clock[i] = static_cast<int64_t>(i) * spacing;
            continue;
        }
        while (k < anchors.size() && anchors[k].index < i)
            ++k;
        if (k < anchors.size() && anchors[k].index == i) {
            clock[i] = anchors[k].value;
        } else if (k == 0) {
            // Before the first anchor, the clock is extended backwards at the spacing and may go
            // below zero.
            clock[i] = anchors[0].value - static_cast<int64_t>(anchors[0].index - i) * spacing;
        } else if (k == anchors.size() || !steady(anchors[k - 1], anchors[k])) {
            const Anchor& a = anchors[k - 1];
            clock[i] = a.value + static_cast<int64_t>(i - a.index) * spacing;
        } else {
            const Anchor &a = anchors[k - 1], &b = anchors[k];
            // Between a steady pair the clock is interpolated: anchors at packet 10 with 1000 and
            // packet 20 with 2000 give 1500 at packet 15.
            clock[i] = a.value + (b.value - a.value) * static_cast<int64_t>(i - a.index) /
                                     static_cast<int64_t>(b.index - a.index);
        }
    }
    // A clock that would start below zero is the same clock one wrap higher.
    int64_t shift = !clock.empty() && clock.front() < 0 ? wrap : 0;

    schedule.spacing = static_cast<uint64_t>(spacing);
    schedule.clock.resize(count);
    schedule.playTick.resize(count);
    uint64_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            int64_t step = clock[i] - clock[i - 1];
            // A backward or overlong step advances by the spacing instead, so playTick never
            // decreases.
            at += static_cast<uint64_t>(step >= 0 && step <= longestStep ? step : spacing);
        }
        schedule.clock[i] = static_cast<uint64_t>(clock[i] + shift);
        schedule.playTick[i] = at;
    }
    return schedule;
}

} // namespace emulator
