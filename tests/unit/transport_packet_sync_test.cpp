// Finding packets in a stream read in pieces, and gathering PES packets the way a demultiplexer
// hands them on, through damage.

#include "transport/continuity.h"
#include "transport/packet_sync.h"
#include "transport/pes_collector.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes packet(int pid, int continuity, bool start, uint8_t fill, uint8_t flags = 0) {
    Bytes p(ts::packetSize, fill);
    p[0] = ts::syncByte;
    p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | flags | pid >> 8);
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x10 | (continuity & 0x0F));
    return p;
}

// Every packet found, scanning the stream in pieces of the given size and
// putting what a scan leaves in front of the next piece, as a reader of a pipe does.
std::vector<Bytes> packetsFound(const Bytes& stream, size_t piece, size_t& skipped) {
    ts::PacketSync sync;
    std::vector<Bytes> found;
    Bytes pending;
    for (size_t at = 0; at < stream.size() || !pending.empty();) {
        size_t take = std::min(piece, stream.size() - at);
        pending.insert(pending.end(), stream.begin() + static_cast<long>(at),
                       stream.begin() + static_cast<long>(at + take));
        at += take;
        bool atEnd = at == stream.size();
        size_t used = sync.scan(pending.data(), pending.size(), atEnd, [&](const uint8_t* p) {
            found.emplace_back(p, p + ts::packetSize);
        });
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
        if (atEnd)
            break;
    }
    skipped = sync.skippedBytes();
    return found;
}

} // namespace

TEST(PacketSync, FindsEveryPacketPastGarbageWhateverThePiecesTheStreamComesIn) {
    Bytes stream;
    std::vector<Bytes> all;
    Bytes garbage = {0x47, 0x00, 0x47, 0x12, 0x34}; // starts where a packet would, like one
    for (int i = 0; i < 12; ++i) {
        all.push_back(packet(0x100, i, false, static_cast<uint8_t>(i)));
        stream.insert(stream.end(), all.back().begin(), all.back().end());
        if (i == 2 || i == 7)
            stream.insert(stream.end(), garbage.begin(), garbage.end());
    }
    for (size_t piece : {1, 100, 187, 188, 189, 376, 5000}) {
        size_t skipped = 0;
        EXPECT_EQ(packetsFound(stream, piece, skipped), all) << "pieces of " << piece;
        EXPECT_EQ(skipped, 2 * garbage.size()) << "pieces of " << piece;
    }
}

TEST(PesCollector, HandsOnWholePacketsAndCutsThemAtDamage) {
    // A PES packet of 552 bytes (PES_packet_length 546) in three transport packets, each filled
    // with its own byte: 0x55, 0x66, 0x77.
    auto first = [](int continuity) {
        Bytes p = packet(0x42C, continuity, true, 0x55);
        const uint8_t head[] = {0x00, 0x00, 0x01, 0xBD, 0x02, 0x22};
        std::copy(head, head + 6, p.begin() + 4);
        return p;
    };
    auto middle = [](int continuity, uint8_t flags = 0) {
        return packet(0x42C, continuity, false, 0x66, flags);
    };
    auto last = [](int continuity) { return packet(0x42C, continuity, false, 0x77); };
    const uint8_t transportError = 0x80;
    // Each delivery as its size, its last byte and whether it came whole.
    using Delivered = std::vector<std::tuple<size_t, uint8_t, bool>>;
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        Delivered delivered;
    } cases[] = {
        {"whole", {first(0), middle(1), last(2)}, {{552, 0x77, true}}},
        {"a packet sent twice", {first(0), middle(1), middle(1), last(2)}, {{552, 0x77, true}}},
        {"a packet lost",
         {first(0), last(2), first(3), middle(4), last(5)},
         {{184, 0x55, false}, {552, 0x77, true}}},
        {"a packet damaged", {first(0), middle(1, transportError), last(2)}, {{184, 0x55, false}}},
        {"joined in the middle",
         {middle(5), last(6), first(7), middle(8), last(9)},
         {{552, 0x77, true}}},
        {"cut by the next start",
         {first(0), middle(1), first(2)},
         {{368, 0x66, false}, {184, 0x55, false}}},
    };
    for (const Case& c : cases) {
        uint8_t buffer[8192];
        ts::PesCollector collector(buffer, sizeof buffer);
        Delivered delivered;
        auto deliver = [&](size_t size, bool whole) {
            delivered.emplace_back(size, buffer[size - 1], whole);
            EXPECT_EQ(buffer[3], 0xBD) << c.name;
        };
        for (const Bytes& p : c.packets)
            collector.take(p.data(), deliver);
        collector.finish(deliver);
        EXPECT_EQ(delivered, c.delivered) << c.name;
    }
}

// The counter of each packet with a payload counts on by one; the same one again is a repeat, a
// jump is a loss unless the discontinuity indicator announces it, and a damaged packet's counter
// is not trusted.
TEST(ContinuityCheck, StepsThroughRepeatsLossesAndAnnouncedDiscontinuities) {
    auto withAdaptation = [](int continuity, uint8_t adaptationFlags, bool payload) {
        Bytes p = packet(0x42C, continuity, false, 0x66);
        p[3] = static_cast<uint8_t>((payload ? 0x30 : 0x20) | (continuity & 0x0F));
        p[4] = 1;
        p[5] = adaptationFlags;
        return p;
    };
    const uint8_t discontinuity = 0x80;
    using Step = ts::ContinuityCheck::Step;
    const struct {
        const char* what;
        Bytes packet;
        Step step;
    } steps[] = {
        {"the first packet", packet(0x42C, 7, true, 0x55), Step::Follows},
        {"the next", packet(0x42C, 8, false, 0x66), Step::Follows},
        {"the same again", packet(0x42C, 8, false, 0x66), Step::Repeated},
        {"two missing", packet(0x42C, 11, false, 0x66), Step::Lost},
        {"a jump announced", withAdaptation(3, discontinuity, true), Step::Follows},
        {"no payload, any counter", withAdaptation(9, 0, false), Step::NoPayload},
        {"the counter of the last payload goes on", packet(0x42C, 4, false, 0x66), Step::Follows},
        {"a transport error", packet(0x42C, 5, false, 0x66, 0x80), Step::Unusable},
        {"after it, any counter", packet(0x42C, 13, false, 0x66), Step::Follows},
        {"the same with the indicator", withAdaptation(13, discontinuity, true), Step::Follows},
        {"on to 14", packet(0x42C, 14, false, 0x66), Step::Follows},
        {"and 15", packet(0x42C, 15, false, 0x66), Step::Follows},
        {"wrapping round", packet(0x42C, 0, false, 0x66), Step::Follows},
    };
    ts::ContinuityCheck check;
    for (const auto& s : steps)
        EXPECT_EQ(check.take(s.packet.data()), s.step) << s.what;
}
