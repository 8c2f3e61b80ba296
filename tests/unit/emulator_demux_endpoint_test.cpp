// The emulated demultiplexer serving a client that sends its next requests before its read has
// been answered: they wait until the packet that answers the read has been taken in.

#include "emulator/demux_endpoint.h"
#include "emulator/event_log.h"
#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"
#include "transport/transport_stream.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A section without the syntax indicator (so without a CRC) and a body of `size` bytes.
Bytes section(uint8_t tableId, uint8_t fill, size_t size) {
    Bytes s{tableId, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    s.resize(3 + size, fill);
    return s;
}

// A transport packet starting with the given sections, stuffed to its end.
Bytes packetWith(uint16_t pid, const std::vector<Bytes>& sections) {
    Bytes p{ts::syncByte, static_cast<uint8_t>(0x40 | pid >> 8), static_cast<uint8_t>(pid), 0x10,
            0};
    for (const Bytes& s : sections)
        p.insert(p.end(), s.begin(), s.end());
    p.resize(ts::packetSize, 0xFF);
    return p;
}

Bytes request(uint32_t operation, uint64_t argument, const Bytes& record = {}) {
    emu::RequestHeader header{operation, 0, argument, static_cast<uint32_t>(record.size()), 0};
    Bytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

Bytes sectionFilter(uint16_t pid, uint8_t tableId) {
    dvb::v3::SectionFilter f{};
    f.pid = pid;
    f.filter[0] = tableId;
    f.mask[0] = 0xFF;
    f.flags = dvb::immediateStart;
    Bytes record(sizeof f);
    std::memcpy(record.data(), &f, sizeof f);
    return request(emu::OperationIoctl, dvb::v3::setFilter, record);
}

Bytes read(uint64_t size) {
    return request(emu::OperationRead, size);
}

class DemuxClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        quiet = std::fopen("/dev/null", "w");
        emulator::eventLog.open(quiet);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        client = ends[0];
        demux.adopt(ends[1]);
        emu::Hello hello = emu::nativeHello();
        Bytes greeting(sizeof hello);
        std::memcpy(greeting.data(), &hello, sizeof hello);
        send(greeting);
    }
    void TearDown() override {
        close(client);
        emulator::eventLog.open(nullptr);
        std::fclose(quiet);
    }
    void send(const Bytes& bytes) {
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        serve();
    }
    void serve() {
        loop.wakeBy(emulator::Clock::now());
        loop.turn();
    }
    void play(const Bytes& bytes) {
        ts::Packet packet;
        ASSERT_TRUE(ts::parsePacket(bytes.data(), packet));
        demux.played(packet);
    }
    // The replies that have arrived: each one's result, and its bytes after the header.
    std::vector<std::pair<int, Bytes>> replies() {
        Bytes in(65536);
        ssize_t n = recv(client, in.data(), in.size(), MSG_DONTWAIT);
        in.resize(n > 0 ? static_cast<size_t>(n) : 0);
        std::vector<std::pair<int, Bytes>> found;
        for (size_t at = 0; at + sizeof(emu::ReplyHeader) <= in.size();) {
            emu::ReplyHeader header;
            std::memcpy(&header, in.data() + at, sizeof header);
            at += sizeof header;
            found.emplace_back(header.result,
                               Bytes(in.begin() + static_cast<long>(at),
                                     in.begin() + static_cast<long>(at + header.length)));
            at += header.length;
        }
        return found;
    }

    FILE* quiet = nullptr;
    emulator::EventLoop loop;
    emulator::DemuxEndpoint demux{loop, [] { return uint64_t{0}; }};
    int client = -1;
};

} // namespace

TEST_F(DemuxClientTest, ANewFilterSentBehindAHeldReadTakesOverAfterThePacketThatAnswersIt) {
    send(sectionFilter(0x20, 0x02));
    // The second section has the table of the next filter, but the PID of this one.
    Bytes first = section(0x02, 0x11, 20), second = section(0x42, 0x22, 20);
    Bytes next = section(0x42, 0x33, 10);
    // The read, and behind it at once a filter for another PID and a read of its section.
    Bytes pipelined = read(4096);
    for (const Bytes& more : {sectionFilter(0x21, 0x42), read(4096)})
        pipelined.insert(pipelined.end(), more.begin(), more.end());
    send(pipelined);
    // Two sections in one packet: the first answers the read while the second is being cut out.
    play(packetWith(0x20, {first, second}));
    play(packetWith(0x21, {next}));
    serve();

    std::vector<std::pair<int, Bytes>> expected = {{0, {}}, {23, first}, {0, {}}, {13, next}};
    EXPECT_EQ(replies(), expected);
}
