// The emulator's demultiplexer and framebuffer devices serving one client: the client's hello
// and layout (this machine's, the receiver's 32-bit big-endian one, or any), requests cut out of
// the byte stream of a socket however they arrive (whole, in pieces, malformed) and read in that
// layout, the filters they set, reads held until the played stream delivers, time-outs, and the
// replies. For the demultiplexer the input also plays transport packets, starts the stream over,
// loses packets, and may set one of the PES filters' faults first (failing reads, a stall, cut
// packets), whose paths run beside the client's requests.
//
// Input: the device (bit 0: framebuffer, else demultiplexer), the client's layout (bits 1-2:
// this machine's, the receiver's, a 64-bit big-endian one, or a hello of 12 input bytes) and the
// demultiplexer's fault (bits 3-5: none, or one of faultCommands), then steps: raw bytes from the
// client, one request built from the layout's request codes, a played packet, a restart or a loss,
// or a clock tick.

#include "fuzz_input.h"

#include "emulator/client_layout.h"
#include "emulator/demux_endpoint.h"
#include "emulator/device_requests.h"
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

// Hellos of clients unlike this machine: the receiver's, and a 64-bit big-endian one.
constexpr uint8_t receiverHello[12] = {1, 2, 3, 4, 4, 13, 1, 2, 4, 0, 0, 0};
constexpr uint8_t bigEndian64Hello[12] = {1, 2, 3, 4, 8, 14, 0, 2, 1, 0, 0, 0};

std::vector<uint8_t> helloFor(size_t choice, fuzzing::FuzzInput& in) {
    if (choice == 0) {
        emu::Hello hello = emu::nativeHello();
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&hello);
        return {bytes, bytes + sizeof hello};
    }
    if (choice == 1)
        return {std::begin(receiverHello), std::end(receiverHello)};
    if (choice == 2)
        return {std::begin(bigEndian64Hello), std::end(bigEndian64Hello)};
    return in.takePadded(sizeof(emu::Hello));
}

// The faults the emulator's "fault" command sets, in the words of its command line.
const std::vector<std::string> faultCommands[] = {
    {"fault", "read", "eoverflow", "2"}, {"fault", "read", "eio"}, {"fault", "stall"},
    {"fault", "stall", "0.000001"},      {"fault", "cut", "3"},    {"fault", "cut", "1000000"},
};

// The codes of the requests the devices know, as a client of this layout builds them.
std::vector<uint64_t> requestCodes(const emulator::ClientLayout& layout) {
    const uint8_t none = layout.ioctlNone, read = layout.ioctlRead, write = layout.ioctlWrite;
    const uint8_t both = static_cast<uint8_t>(read | write);
    return {
        layout.requestCode(none, 'o', 41, 0),                // start
        layout.requestCode(none, 'o', 42, 0),                // stop
        layout.requestCode(write, 'o', 43, 60),              // section filter
        layout.requestCode(write, 'o', 44, 20),              // PES filter
        layout.requestCode(both, 'o', 50, 16),               // clock
        layout.requestCode(write, 'o', 42, 4),               // version 2: stop
        layout.requestCode(write, 'o', 43, layout.longSize), // version 2: section filter
        layout.requestCode(write, 'o', 44, layout.longSize), // version 2: PES filter
        layout.requestCode(read, 'o', 50, 16),               // version 2: clock
        FBIOGET_FSCREENINFO,
        FBIOGET_VSCREENINFO,
    };
}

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

std::vector<uint8_t> request(const emulator::ClientLayout& layout, fuzzing::FuzzInput& in) {
    uint32_t operation = 1 + static_cast<uint32_t>(in.pick(4)); // the three, and one more
    uint32_t flags = in.byte() & 1 ? emu::readNonBlocking : 0;
    std::vector<uint64_t> codes = requestCodes(layout);
    uint8_t code = in.byte();
    uint64_t argument = code < 2 * codes.size() ? codes[code % codes.size()]
                        : code == 255           ? (uint64_t{in.longWord()} << 32 | in.longWord())
                                                : code; // a read's byte count
    // Mostly the record the request calls for, else any length the byte gives.
    uint8_t length = in.byte();
    uint32_t recordBytes =
        length < 128
            ? static_cast<uint32_t>(emulator::identifyRequest(layout, argument).recordBytes)
            : uint32_t{length} * 4;
    emulator::RecordWriter header(layout);
    header.u32(operation);
    header.u32(flags);
    header.u64(argument);
    header.u32(recordBytes);
    header.u32(0);
    const std::string& bytes = header.finish();
    std::vector<uint8_t> whole(bytes.begin(), bytes.end());
    std::vector<uint8_t> record = in.takePadded(std::min(recordBytes, emu::maxRecordSize));
    whole.insert(whole.end(), record.begin(), record.end());
    return whole;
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
    uint8_t setup = in.byte();
    bool framebuffer = setup & 1;
    emulator::DemuxEndpoint demux(loop, [] { return uint64_t{0x123456789}; });
    size_t fault = (setup >> 3) & 7;
    if (fault > 0 && fault <= std::size(faultCommands) &&
        !demux.fault(faultCommands[fault - 1]).empty())
        std::abort(); // a command the emulator takes
    emulator::FramebufferEndpoint screen(loop, sharedScreen());
    emulator::DeviceEndpoint& device =
        framebuffer ? static_cast<emulator::DeviceEndpoint&>(screen) : demux;
    Client client(device, loop);
    std::vector<uint8_t> hello = helloFor((setup >> 1) & 3, in);
    emulator::ClientLayout layout;
    if (!layout.readHello(hello.data(), hello.size()))
        layout = emulator::ClientLayout::native(); // refused: requests are built in any layout
    client.send(hello);
    while (!in.empty()) {
        switch (in.pick(4)) {
        case 0:
            client.send(in.take(in.byte()));
            break;
        case 1:
            client.send(request(layout, in));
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
