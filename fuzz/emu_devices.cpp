// The emulator's demultiplexer and framebuffer devices serving one client: requests cut out of
// the byte stream of a socket however they arrive (whole, in pieces, malformed), the filters they
// set, reads held until the played stream delivers, time-outs, and the replies. For the
// demultiplexer the input also plays transport packets, starts the stream over and loses packets.
//
// Input: the device (bit 0: framebuffer, else demultiplexer), then steps: raw bytes from the
// client, one request built from known request codes, a played packet, a restart or a loss, or
// a clock tick.

#include "fuzz_input.h"

#include "emulator/demux_endpoint.h"
#include "emulator/event_log.h"
#include "emulator/framebuffer_endpoint.h"
#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <linux/fb.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using emulator::Clock;

const unsigned long requestCodes[] = {
    dvb::v3::setFilter, dvb::v3::setPesFilter, dvb::v3::start,        dvb::v3::stop,
    dvb::v3::getStc,    dvb::v2::setFilter,    dvb::v2::setPesFilter, dvb::v2::stop,
    dvb::v2::getStc,    FBIOGET_FSCREENINFO,   FBIOGET_VSCREENINFO,
};

emulator::Screen& sharedScreen() {
    static emulator::Screen* screen = [] {
        char folder[] = "/tmp/quilp-fuzz-screen-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        std::string path = std::string(folder) + "/framebuffer";
        auto* made = new emulator::Screen;
        std::string error;
        if (!made->create(path, error))
            std::abort();
        // The mapping and the descriptor stay; the names are not needed.
        unlink(path.c_str());
        rmdir(folder);
        return made;
    }();
    return *screen;
}

// The client's end of the connection.
class Client {
  public:
    Client(emulator::DeviceEndpoint& device, emulator::EventLoop& eventLoop) : loop(eventLoop) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            std::abort();
        fd = ends[0];
        device.adopt(ends[1]);
    }
    ~Client() {
        if (fd >= 0)
            close(fd);
    }
    void send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        // The device reads what it can; a client that sends without end is dropped by it.
        for (int turns = 0; done < bytes.size() && turns < 64; ++turns) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                return;
            serve();
        }
        serve();
    }
    // Lets the device handle what arrived, then takes its replies (passed descriptors close).
    void serve() {
        loop.wakeBy(Clock::now()); // the turn looks without waiting
        loop.turn();
        char sink[4096];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    void hangUp() {
        close(fd);
        fd = -1;
        loop.wakeBy(Clock::now());
        loop.turn();
    }

  private:
    emulator::EventLoop& loop;
    int fd = -1;
};

std::vector<uint8_t> request(fuzzing::FuzzInput& in) {
    emu::RequestHeader header{};
    header.operation = 1 + static_cast<uint32_t>(in.pick(4)); // the three operations, and one more
    header.flags = in.byte() & 1 ? emu::readNonBlocking : 0;
    uint8_t code = in.byte();
    header.argument = code < 2 * std::size(requestCodes)
                          ? requestCodes[code % std::size(requestCodes)]
                      : code == 255 ? (static_cast<uint64_t>(in.longWord()) << 32 | in.longWord())
                                    : code;
    // Mostly the record the request calls for, else any length the byte gives.
    uint8_t length = in.byte();
    header.length = length < 128 ? static_cast<uint32_t>(emu::recordSize(header.argument))
                                 : static_cast<uint32_t>(length) * 4;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&header),
                               reinterpret_cast<uint8_t*>(&header) + sizeof header);
    std::vector<uint8_t> record =
        in.takePadded(std::min<uint32_t>(header.length, emu::maxRecordSize));
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

void playStep(emulator::DemuxEndpoint& demux, fuzzing::FuzzInput& in) {
    switch (in.pick(4)) {
    case 0: {
        std::vector<uint8_t> bytes = in.takePadded(ts::packetSize);
        bytes[0] = ts::syncByte;
        ts::Packet packet;
        if (ts::parsePacket(bytes.data(), packet))
            demux.played(packet);
        break;
    }
    case 1:
        demux.restarted();
        break;
    case 2:
        demux.lostPackets(in.word() & 0x1FFF);
        break;
    default:
        // Now, or long after every time-out.
        demux.tick(in.byte() & 1 ? Clock::now() + std::chrono::hours(1) : Clock::now());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = std::fopen("/dev/null", "w");
    emulator::eventLog.open(quiet);
    fuzzing::FuzzInput in(data, size);
    emulator::EventLoop loop;
    bool framebuffer = in.byte() & 1;
    emulator::DemuxEndpoint demux(loop, [] { return uint64_t{0x123456789}; });
    emulator::FramebufferEndpoint screen(loop, sharedScreen());
    emulator::DeviceEndpoint& device =
        framebuffer ? static_cast<emulator::DeviceEndpoint&>(screen) : demux;
    Client client(device, loop);
    while (!in.empty()) {
        switch (in.pick(4)) {
        case 0:
            client.send(in.take(in.byte()));
            break;
        case 1:
            client.send(request(in));
            break;
        default:
            if (!framebuffer)
                playStep(demux, in);
            client.serve();
        }
    }
    client.hangUp();
    device.sweep();
    return 0;
}
