// The receiver emulator, seen from the daemon's side: its demultiplexer and framebuffer through
// the platform seams, its clock, its web interface, screen, console, command and script.

#include "platform/demux.h"
#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"
#include "platform/framebuffer.h"
#include "support/emulator_session.h"
#include "support/receiver_root.h"
#include "teletext/pes_packet.h"
#include "transport/pes_assembler.h"
#include "transport/transport_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

// 300 × 90 = 27000 ticks, which is 300 ms at 90 ticks per millisecond.
constexpr uint64_t leadTicks = 300 * 90; // the emulator's default PTS lead

ts::Recording& french() {
    // The recording is loaded once, on the first call, and shared by every test in the file. The
    // load's error text is never looked at.
    static ts::Recording recording = [] {
        ts::Recording r;
        std::string error;
        r.load(dataPath("fr-teletext-889.ts"), error);
        return r;
    }();
    return recording;
}

// Reassembles, in file order, every PES packet the recording carries on pid. This gives reference
// bytes to compare demultiplexer output against. Tests step through the result with ++found, so
// the order matters.
std::vector<std::vector<uint8_t>> recordingPes(uint16_t pid) {
    std::vector<std::vector<uint8_t>> packets;
    ts::PesAssembler assembler([&](ts::PesPacket&& p) { packets.push_back(std::move(p.bytes)); });
    for (size_t i = 0; i < french().packetCount(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(french().packetBytes(i), packet) && packet.pid == pid)
            assembler.feed(packet);
    }
    return packets;
}

// Keeps only the first section assembled from PID 160 (0xA0), whatever its table id; the callback
// ignores any later sections.
std::vector<uint8_t> recordingPmt() {
    std::vector<uint8_t> first;
    ts::SectionAssembler assembler([&](ts::Section&& s) {
        if (first.empty())
            first = s.bytes;
    });
    for (size_t i = 0; i < french().packetCount(); ++i) {
        ts::Packet packet;
        if (ts::parsePacket(french().packetBytes(i), packet) && packet.pid == 160)
            assembler.feed(packet);
    }
    return first;
}

// Builds a one-shot filter with CRC checking that matches the table id alone: the first filter
// byte, under a full mask. An api value of 3 uses the v3 layout, and any other value uses the v2
// layout. The silent-PID test gives 400 here and expects the read to fail after about 400 ms.
int setSectionFilter(int fd, int api, uint16_t pid, uint8_t table, uint32_t timeout) {
    uint32_t flags = dvb::checkCrc | dvb::oneShot | dvb::immediateStart;
    if (api == 3) {
        dvb::v3::SectionFilter f{};
        f.pid = pid;
        f.filter[0] = table;
        f.mask[0] = 0xFF;
        f.timeout = timeout;
        f.flags = flags;
        return platform::demuxIoctl(fd, dvb::v3::setFilter, &f);
    }
    dvb::v2::SectionFilter f{};
    f.pid = pid;
    f.filter[0] = table;
    f.mask[0] = 0xFF;
    f.timeout = timeout;
    f.flags = flags;
    return platform::demuxIoctl(fd, dvb::v2::setFilter, &f);
}

// Always uses the v2 layout and taps PES output from the frontend input. The PID is passed on
// unchecked, which lets the bad-request test send 0x2000 to the emulator.
int setPesFilter(int fd, uint16_t pid) {
    dvb::v2::PesFilter f{};
    f.pid = pid;
    f.input = dvb::v2::inputFrontend;
    f.output = dvb::v2::outputTap;
    f.pesType = dvb::v2::pesOther;
    f.flags = dvb::immediateStart;
    return platform::demuxIoctl(fd, dvb::v2::setPesFilter, &f);
}

// One section through a fresh descriptor, as the daemon's PMT watch reads it.
std::vector<uint8_t> readSection(int api, uint16_t pid, uint8_t table) {
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    EXPECT_GE(fd, 0);
    // With a 5000 ms timeout, a section that never comes makes the read fail after five seconds
    // instead of hanging the test.
    EXPECT_EQ(setSectionFilter(fd, api, pid, table, 5000), 0);
    uint8_t buffer[8192];
    ssize_t n = platform::demuxRead(fd, buffer, sizeof buffer);
    platform::demuxClose(fd);
    // A failed or empty read returns an empty vector, which the callers' size and equality checks
    // reject.
    return n > 0 ? std::vector<uint8_t>(buffer, buffer + n) : std::vector<uint8_t>{};
}

// The daemon's reads: 184 bytes, then the rest of the packet in one more read.
std::vector<uint8_t> readPesPacket(int fd) {
    uint8_t buffer[8192];
    ssize_t n = platform::demuxRead(fd, buffer, 184);
    if (n < 6)
        return {};
    // Bytes 4 and 5 hold the PES packet length counted after the six-byte header. For example,
    // 0x00 0xB2 (178) gives 184, so the first read already holds the whole packet. 0x01 0x6A (362)
    // gives 368, so 184 more bytes are needed.
    size_t whole = 6 + static_cast<size_t>(buffer[4] << 8 | buffer[5]);
    // A second read happens only when the first fell short of the whole packet and the rest fits
    // the 8192-byte buffer. If the length is too large, only the first read's bytes are returned.
    if (whole > static_cast<size_t>(n) && whole <= sizeof buffer) {
        ssize_t more = platform::demuxRead(fd, buffer + n, whole - static_cast<size_t>(n));
        // A failed second read returns an empty vector, which matches no reference packet.
        if (more < 0)
            return {};
        n += more;
    }
    return std::vector<uint8_t>(buffer, buffer + n);
}

std::string writeRecording(const ReceiverRoot& root, const std::string& name,
                           const std::vector<uint8_t>& bytes) {
    // The file is written into the root folder. Whether the write succeeded is not checked.
    std::string path = root.folder() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

// Copies count consecutive transport packets starting at index first. The recording must hold at
// least first + count packets.
std::vector<uint8_t> frenchPackets(size_t first, size_t count) {
    const uint8_t* start = french().packetBytes(first);
    return std::vector<uint8_t>(start, start + count * ts::packetSize);
}

} // namespace

TEST(EmulatorDemux, PmtSectionComesBackWholeWithAValidCrcInBothApiGenerations) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    for (int api : {2, 3}) {
        std::vector<uint8_t> section = readSection(api, 160, 0x02);
        // 94 bytes is the whole PMT section of this recording. crc32 taken over a section that
        // includes its own CRC is 0 when the section is intact.
        ASSERT_EQ(section.size(), 94u) << "api " << api;
        EXPECT_EQ(ts::crc32(section.data(), section.size()), 0u);
        // Bits 1 to 5 of byte 5 hold the version. For example, 0xC5 >> 1 is 0x62, and 0x62 & 0x1F
        // is 2.
        EXPECT_EQ((section[5] >> 1) & 0x1F, 2); // version_number
        EXPECT_EQ(section, recordingPmt());
    }
}

TEST(EmulatorDemux, PesTapDeliversTheRecordingsPacketsByteForByteAheadOfTheirTimeStamps) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    std::vector<std::vector<uint8_t>> reference = recordingPes(0x42C);
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_EQ(setPesFilter(fd, 0x42C), 0);

    std::vector<uint8_t> first = readPesPacket(fd);
    // The first read may begin anywhere in the recording. find locates that packet, and the loop
    // then expects the following eleven in exact order with none skipped.
    auto found = std::find(reference.begin(), reference.end(), first);
    ASSERT_NE(found, reference.end()) << "the first packet read is not one of the recording's";
    for (int k = 1; k < 12; ++k) {
        std::vector<uint8_t> packet = readPesPacket(fd);
        // The clock is read just after the packet arrives. pts - clock must be positive and within
        // 9000 ticks (100 ms) of the 27000-tick lead.
        uint64_t clock = emu.stc();
        ASSERT_NE(++found, reference.end());
        ASSERT_EQ(packet, *found) << "packet " << k << " differs or was skipped";
        uint64_t pts = 0;
        ASSERT_TRUE(teletext::readPresentationTime(packet.data(), packet.size(), pts));
        // Delivered about the lead before its time stamp, never after it.
        EXPECT_LT(clock, pts);
        EXPECT_NEAR(static_cast<double>(pts - clock), static_cast<double>(leadTicks), 9000.0);
    }
    platform::demuxClose(fd);
}

TEST(EmulatorDemux, SectionFilterOnASilentPidTimesOutAfterItsTimeout) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    // With a 400 ms timeout, the read must fail with ETIMEDOUT no sooner than 380 ms, a 20 ms
    // allowance, and within 3 s.
    ASSERT_EQ(setSectionFilter(fd, 2, 0x123, 0x02, 400), 0);
    auto before = std::chrono::steady_clock::now();
    uint8_t buffer[8192];
    EXPECT_EQ(platform::demuxRead(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(380));
    EXPECT_LT(waited, std::chrono::seconds(3));
    platform::demuxClose(fd);
}

TEST(EmulatorDemux, ClockRunsAt90kHzAndFollowsTheDecoderDelay) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    auto t0 = std::chrono::steady_clock::now();
    uint64_t s0 = emu.stc();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    uint64_t s1 = emu.stc();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The tolerance of 1800 ticks per second is 2 % of 90 kHz.
    EXPECT_NEAR(static_cast<double>(s1 - s0) / seconds, 90000.0, 1800.0);

    // A 2000 ms decoder delay must move the clock back about 2 × 90000 = 180000 ticks. This is
    // within 9000 ticks because s1 and s2 are read almost together.
    ASSERT_EQ(emu.command("delay 2000"), "ok");
    uint64_t s2 = emu.stc();
    EXPECT_NEAR(static_cast<double>(s1) - static_cast<double>(s2), 180000.0, 9000.0);
}

TEST(EmulatorFaults, FaultedReadsFailWithTheKernelsErrorsAndAnOverflowLosesTheBuffer) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    struct Case {
        const char* command;
        int error;
        int failures;
        bool bufferLost; // the next packet read is a fresh one, not one queued before
    } cases[] = {
        {"fault read eio 2", EIO, 2, false},
        {"fault read eoverflow", EOVERFLOW, 1, true},
    };
    std::vector<std::vector<uint8_t>> reference = recordingPes(0x42C);
    for (const Case& c : cases) {
        int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
        ASSERT_EQ(setPesFilter(fd, 0x42C), 0);
        // One packet is read first, so the filter is known to be delivering before packets are
        // left to queue.
        readPesPacket(fd);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // a second of packets queues up
        ASSERT_EQ(emu.command(c.command), "ok");
        uint8_t buffer[184];
        // Each of the failures reads must fail with the case's errno. After that, readPesPacket
        // must again begin on a packet boundary.
        for (int i = 0; i < c.failures; ++i) {
            errno = 0;
            EXPECT_EQ(platform::demuxRead(fd, buffer, sizeof buffer), -1) << c.command;
            EXPECT_EQ(errno, c.error) << c.command;
        }
        std::vector<uint8_t> packet = readPesPacket(fd);
        EXPECT_NE(std::find(reference.begin(), reference.end(), packet), reference.end())
            << c.command << ": reading goes on with whole packets";
        uint64_t pts = 0;
        ASSERT_TRUE(teletext::readPresentationTime(packet.data(), packet.size(), pts));
        // ticksAfter(pts, clock) is positive when the stamp is ahead of the clock. After a lost
        // buffer, the next packet is freshly delivered, so it sits about 27000 ticks ahead, within
        // 18000 (200 ms). Otherwise a packet that has waited a second in the queue is already past
        // its stamp.
        int64_t ahead = EmulatorSession::ticksAfter(pts, emu.stc());
        if (c.bufferLost)
            EXPECT_NEAR(static_cast<double>(ahead), static_cast<double>(leadTicks), 18000.0);
        else
            EXPECT_LT(ahead, 0) << c.command << ": the packets queued before are still there";
        platform::demuxClose(fd);
    }
}

TEST(EmulatorFaults, AStalledFilterDeliversNothingUntilTheStallEndsThenWholePackets) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    std::vector<std::vector<uint8_t>> reference = recordingPes(0x42C);
    // O_NONBLOCK lets the drain loop below end when the queue is empty instead of blocking.
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR | O_NONBLOCK);
    ASSERT_EQ(setPesFilter(fd, 0x42C), 0);
    ASSERT_EQ(emu.command("fault stall 1.5"), "ok");
    auto stalled = std::chrono::steady_clock::now();
    uint8_t buffer[8192];
    while (platform::demuxRead(fd, buffer, sizeof buffer) > 0) {
    } // what came before the stall
    ssize_t n = -1;
    // Polls with 184-byte reads. n keeps the byte count of the first read that succeeds.
    ASSERT_TRUE(waitUntil([&] { return (n = platform::demuxRead(fd, buffer, 184)) > 0; }, 5s));
    // 1400 ms leaves 100 ms of allowance below the 1.5 s stall.
    EXPECT_GE(std::chrono::steady_clock::now() - stalled, std::chrono::milliseconds(1400));
    EXPECT_TRUE(emu.waitForEvent("fault: PES filters deliver again"));
    // The first packet after the stall is whole: nothing of one begun during it.
    ASSERT_EQ(n, 184);
    // The rest of the packet, as its header gives it, must arrive in exactly one read. A short
    // read would mean a fragment of a packet begun during the stall.
    size_t whole = 6 + static_cast<size_t>(buffer[4] << 8 | buffer[5]);
    ASSERT_EQ(platform::demuxRead(fd, buffer + 184, whole - 184),
              static_cast<ssize_t>(whole - 184));
    std::vector<uint8_t> packet(buffer, buffer + whole);
    EXPECT_NE(std::find(reference.begin(), reference.end(), packet), reference.end());
    platform::demuxClose(fd);
}

TEST(EmulatorFaults, ACutPacketEndsHalfWayAndTheNextOneFollowsAtOnce) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_EQ(setPesFilter(fd, 0x42C), 0);
    ASSERT_EQ(emu.command("fault cut"), "ok");
    uint8_t first[184], second[184];
    ASSERT_EQ(platform::demuxRead(fd, first, sizeof first), 184);
    // The first 184 bytes carry a header whose length gives 368 bytes in all, that is, two
    // 184-byte units.
    EXPECT_EQ(6 + (first[4] << 8 | first[5]), 368) << "it announces two units";
    ASSERT_EQ(platform::demuxRead(fd, second, sizeof second), 184);
    // The next read starts with the PES start code prefix and a stream id, so it is a new packet
    // rather than the cut packet's second half.
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{0, 0, 1, 0xBD}))
        << "but its second unit never comes";
    EXPECT_TRUE(emu.waitForEvent("fault: PES packet cut from 368 to 184 bytes"));
    platform::demuxClose(fd);
}

TEST(EmulatorClock, AJumpOrAWrapMovesTheClockAndTheTimeStampsDeliveredTogether) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    // 2^33 = 8589934592 is the range of a 33-bit time stamp; the clock wraps to 0 there.
    constexpr uint64_t cycle = uint64_t{1} << 33;
    struct Case {
        const char* command;
        int64_t jump;         // expected change of the clock; 0: to the wrap's eve
        bool wrapsAfterwards; // the clock reads a small number a second and a half later
    } cases[] = {
        {"clock jump 100", 9'000'000, false},
        {"clock jump -50.5", -4'545'000, false},
        {"clock wrap 1", 0, true},
    };
    for (const Case& c : cases) {
        uint64_t before = emu.stc();
        ASSERT_EQ(emu.command(c.command), "ok");
        uint64_t after = emu.stc();
        if (c.jump != 0)
            EXPECT_NEAR(static_cast<double>(EmulatorSession::ticksAfter(after, before)),
                        static_cast<double>(c.jump), 18000.0)
                << c.command;
        else
            EXPECT_NEAR(static_cast<double>(EmulatorSession::ticksAfter(cycle - 90'000, after)),
                        0.0, 18000.0)
                << c.command;
        if (c.wrapsAfterwards) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_LT(emu.stc(), 90'000u) << c.command;
        }
        // A packet that arrives now carries its time stamp in the new time base: still the
        // lead ahead of the clock.
        int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
        ASSERT_EQ(setPesFilter(fd, 0x42C), 0);
        std::vector<uint8_t> packet = readPesPacket(fd);
        uint64_t pts = 0;
        ASSERT_TRUE(teletext::readPresentationTime(packet.data(), packet.size(), pts));
        // Whatever the jump, a newly delivered packet's stamp must still lie the 27000-tick lead
        // ahead of the clock, within 18000.
        EXPECT_NEAR(static_cast<double>(EmulatorSession::ticksAfter(pts, emu.stc())),
                    static_cast<double>(leadTicks), 18000.0)
            << c.command;
        platform::demuxClose(fd);
    }
}

TEST(EmulatorDemux, BadRequestsFailAsTheKernelsDo) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    struct Case {
        const char* what;
        std::function<int(int fd)> request;
        int error;
    };
    // Each request runs on a fresh descriptor and must return -1 with the listed errno.
    const Case cases[] = {
        {"unknown request", [](int fd) { return platform::demuxIoctl(fd, _IO('o', 99), nullptr); },
         ENOTTY},
        {"clock number out of range",
         [](int fd) {
             // The first field is the clock number. The two-thread test asks for 0 and 1, and 7 is
             // out of range.
             dvb::Stc clock{7, 0, 0};
             return platform::demuxIoctl(fd, dvb::v3::getStc, &clock);
         },
         EINVAL},
        {"PID beyond 13 bits", [](int fd) { return setPesFilter(fd, 0x2000); }, EINVAL},
        {"transport-stream tap",
         [](int fd) {
             // The third field, 2, asks for a transport-stream output, which the emulator refuses
             // as the case's name says.
             dvb::v3::PesFilter f{0x42C, 0, 2, dvb::v3::pesOther, dvb::immediateStart};
             return platform::demuxIoctl(fd, dvb::v3::setPesFilter, &f);
         },
         EINVAL},
        {"read before any filter",
         [](int fd) {
             uint8_t b[184];
             return static_cast<int>(platform::demuxRead(fd, b, sizeof b));
         },
         EINVAL},
        {"start without a filter",
         [](int fd) { return platform::demuxIoctl(fd, dvb::v3::start, nullptr); }, EINVAL},
    };
    for (const Case& c : cases) {
        int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
        errno = 0;
        EXPECT_EQ(c.request(fd), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
        platform::demuxClose(fd);
    }
    // After six refused requests, an ordinary section read must still return the whole 94-byte
    // PMT.
    EXPECT_EQ(readSection(3, 160, 0x02).size(), 94u) << "still serving after bad requests";
}

TEST(EmulatorDemux, InterruptEndsABlockedReadAndTheHandleStillStopsAndCloses) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_EQ(setPesFilter(fd, 0x425), 0); // audio that the recording does not carry
    std::atomic<int> error{0};
    std::atomic<bool> returned{false};
    // No data arrives on 0x425, so this read blocks until something ends it.
    std::thread reader([&] {
        uint8_t buffer[184];
        if (platform::demuxRead(fd, buffer, sizeof buffer) < 0)
            error = errno;
        returned = true;
    });
    // 200 ms gives the thread time to block. returned must still be false at that point, or the
    // interrupt below would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned);
    // The interrupt must end the read with EINTR within 2 s. After that, stop and close must still
    // succeed on the same handle.
    platform::demuxInterrupt(fd);
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }, std::chrono::seconds(2)));
    reader.join();
    EXPECT_EQ(error, EINTR);
    EXPECT_EQ(platform::demuxIoctl(fd, dvb::v2::stop, nullptr), 0);
    EXPECT_EQ(platform::demuxClose(fd), 0);
}

// The decoding thread and the delay thread both read the clock through the one handle of the
// clock filter: each request must come back with its own answer, on a connection that stays.
TEST(EmulatorDemux, TwoThreadsReadingTheClockOnOneHandleEachGetTheirOwnAnswer) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_EQ(setPesFilter(fd, 0x425), 0);
    std::atomic<int> failures{0};
    // An api value of 3 asks for clock 0 through v3 getStc, and 2 asks for clock 1 through v2. A
    // failed request or a zero clock counts as a failure. Two thousand requests per thread,
    // running at once, make a crossed or lost reply show up as a failure.
    auto readClock = [&](uint32_t api) {
        for (int i = 0; i < 2000; ++i) {
            dvb::Stc clock{api == 3 ? 0u : 1u, 0, 0};
            if (platform::demuxIoctl(fd, api == 3 ? dvb::v3::getStc : dvb::v2::getStc, &clock) !=
                    0 ||
                clock.stc == 0)
                ++failures;
        }
    };
    std::thread decoder(readClock, 2), delay(readClock, 3);
    decoder.join();
    delay.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(emu.events().find("connection dropped"), std::string::npos) << emu.events();
    platform::demuxClose(fd);
}

TEST(EmulatorDemux, BrokenClientsAreDroppedAndOthersStillServed) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    std::string socketPath = root.path(dvb::demuxPath);
    // Connects straight to the demultiplexer's socket in the root and sends raw bytes, bypassing
    // platform::demux*, so malformed requests reach the emulator unchanged.
    auto rawClient = [&](const std::vector<uint8_t>& bytes) {
        int fd = emu::connectEndpoint(socketPath.c_str());
        EXPECT_GE(fd, 0);
        emu::sendAll(fd, bytes.data(), bytes.size());
        return fd;
    };
    // Half a request, then gone.
    close(rawClient({1, 0, 0, 0, 0, 0}));
    // An operation that does not exist, and a record longer than any.
    emu::RequestHeader bogus{99, 0, 0, 0, 0};
    // 1 << 20 is 1048576, a record length well beyond anything the emulator accepts.
    emu::RequestHeader huge{emu::OperationIoctl, 0, dvb::v3::setFilter, 1 << 20, 0};
    for (const emu::RequestHeader& header : {bogus, huge}) {
        const auto* p = reinterpret_cast<const uint8_t*>(&header);
        int fd = rawClient(std::vector<uint8_t>(p, p + sizeof header));
        char c;
        // recv returning 0 means the emulator has closed its end of the connection.
        EXPECT_EQ(recv(fd, &c, 1, 0), 0) << "the emulator should close on a malformed request";
        close(fd);
    }
    // A reader that leaves while its read waits.
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_EQ(setPesFilter(fd, 0x425), 0);
    // A read request is sent by hand on the platform handle, which is then closed before the
    // silent PID 0x425 can deliver anything.
    emu::RequestHeader read{emu::OperationRead, 0, 184, 0, 0};
    emu::sendAll(fd, &read, sizeof read);
    platform::demuxClose(fd);

    // After all three broken clients, the emulator must still serve a new client and still be
    // running.
    EXPECT_TRUE(emu.waitForEvent("malformed request, connection dropped"));
    EXPECT_EQ(readSection(2, 160, 0x02).size(), 94u);
    EXPECT_TRUE(emu.process().running());
}

TEST(EmulatorDemux, DamagedRecordingIsReportedAndOnlyWholePacketsAreDelivered) {
    ReceiverRoot root;
    std::vector<uint8_t> bytes = frenchPackets(0, 400);
    size_t lost = 0, pmt = 0;
    // The lost packet comes well after the filter below has started.
    for (size_t i = 100; i < 400 && (!lost || !pmt); ++i) {
        ts::Packet packet;
        ts::parsePacket(&bytes[i * ts::packetSize], packet);
        if (!lost && packet.pid == 0x42C && !packet.payloadStart)
            lost = i;
        if (!pmt && packet.pid == 160 && packet.payloadStart)
            pmt = i;
    }
    // Flipping bits at byte 30 of that packet damages the section inside it, so its CRC no longer
    // checks.
    bytes[pmt * ts::packetSize + 30] ^= 0x55; // a PMT section with a bad CRC
    // The erase comes before the insert because lost is at least 100. Inserting 5 bytes at packet
    // 100 first would move the packet that lost indexes.
    bytes.erase(bytes.begin() + static_cast<long>(lost * ts::packetSize),
                bytes.begin() + static_cast<long>((lost + 1) * ts::packetSize)); // a lost packet
    bytes.insert(bytes.begin() + 100 * ts::packetSize, 5, 0x47); // bytes off the grid
    // Dropping the last 100 bytes leaves the final packet 88 bytes long.
    bytes.resize(bytes.size() - 100);                            // a truncated last packet
    EmulatorSession::Options options;
    options.channels = {writeRecording(root, "damaged.ts", bytes)};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    EXPECT_TRUE(emu.waitForEvent("damaged recording: 1 continuity errors"));
    // 93 bytes off the grid is the 5 inserted bytes plus the 188 - 100 = 88 bytes of the truncated
    // packet.
    EXPECT_TRUE(emu.waitForEvent("1 sections with a bad CRC, 93 bytes off the packet grid"));

    std::vector<std::vector<uint8_t>> reference = recordingPes(0x42C);
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    ASSERT_EQ(setPesFilter(fd, 0x42C), 0);
    // Each of the 60 reads must equal a whole reference packet, so the PES packet broken by the
    // lost transport packet is never delivered.
    for (int k = 0; k < 60; ++k) {
        std::vector<uint8_t> packet = readPesPacket(fd);
        EXPECT_NE(std::find(reference.begin(), reference.end(), packet), reference.end())
            << "packet " << k << " is not whole";
    }
    platform::demuxClose(fd);
    std::vector<uint8_t> section = readSection(3, 160, 0x02);
    // The CRC-checking filter must deliver an intact PMT section, identical to the recording's
    // first one, rather than the damaged one.
    EXPECT_EQ(section, recordingPmt());
}

TEST(EmulatorChannels, ZapOffersTheSecondChannelUnderItsOwnPmtPid) {
    ReceiverRoot root;
    EmulatorSession::Options options;
    // The second channel is the same recording, served under PMT PID 0x1A0; the first channel
    // keeps 0xA0, shown as pmt(a0).
    options.channels = {dataPath("fr-teletext-889.ts"), dataPath("fr-teletext-889.ts") + "@0x1a0"};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    const std::string getPmt = "GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n";
    EXPECT_NE(emu.webRequest(getPmt).find("pmt(a0)"), std::string::npos);

    EXPECT_EQ(emu.command("zap 2"), "ok");
    EXPECT_NE(emu.webRequest(getPmt).find("pmt(1a0)"), std::string::npos);
    std::vector<uint8_t> pmt = readSection(2, 0x1A0, 0x02);
    EXPECT_EQ(pmt, recordingPmt());
    std::vector<uint8_t> pat = readSection(3, 0, 0x00);
    ASSERT_EQ(pat.size(), 16u);
    EXPECT_EQ(ts::crc32(pat.data(), pat.size()), 0u);
    // In this 16-byte PAT (8-byte header, one 4-byte programme entry, 4-byte CRC), the low 13 bits
    // of bytes 10 and 11 are the programme's PMT PID, which must be 0x1A0 after the zap.
    EXPECT_EQ((pat[10] & 0x1F) << 8 | pat[11], 0x1A0);

    // Only two channels were given, so 3 is refused.
    EXPECT_EQ(emu.command("zap 3"), "error: zap needs a channel number 1..2, up or down");
}

TEST(EmulatorChannels, PlaysTheGivenNumberOfRoundsWithTheClockStartingOverAndEnds) {
    ReceiverRoot root;
    std::string script = root.folder() + "/script";
    std::ofstream(script) << "log scripted\n# a comment\nwait-end\nlog after the end\n";
    EmulatorSession::Options options;
    options.channels = {writeRecording(root, "short.ts", frenchPackets(0, 120))};
    // The recording plays twice and the emulator ends 0.2 s after the end, which lets waitExit
    // below return on its own.
    options.arguments = {"--plays", "2", "--exit-at-end", "0.2", "--script", script};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    EXPECT_EQ(emu.process().waitExit(std::chrono::seconds(20)), 0);
    std::string log = emu.events();
    // The log must show these lines in order: the script's first log, round 2 starting, round 2
    // ending, the line after wait-end, and finally quit.
    size_t scripted = log.find("log scripted"), second = log.find("play channel 1 round 2"),
           ended = log.find("round 2 played to its end"), after = log.find("log after the end"),
           quit = log.find(" quit");
    ASSERT_NE(quit, std::string::npos) << log;
    EXPECT_LT(scripted, second);
    EXPECT_LT(second, ended);
    EXPECT_LT(ended, after);
    EXPECT_LT(after, quit);
    uint64_t first = EmulatorSession::clockOf(emu.eventLines("play channel 1 round 1")[0]);
    uint64_t again = EmulatorSession::clockOf(emu.eventLines("play channel 1 round 2")[0]);
    // The clock at the start of round 2 must be within 9000 ticks (100 ms) of its value at the
    // start of round 1, so each round starts the clock over.
    EXPECT_NEAR(static_cast<double>(again), static_cast<double>(first), 9000.0);
}

TEST(EmulatorWeb, GetPmtWithAndWithoutAuthorization) {
    const std::string plain = "GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n";
    // "user:secret" in Base64, as the daemon sends it; and a wrong one.
    const std::string good =
        "GET /cgi-bin/getPMT HTTP/1.1\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n";
    const std::string bad =
        "GET /cgi-bin/getPMT HTTP/1.1\r\nAuthorization: Basic dXNlcjp3cm9uZw==\r\n\r\n";
    // request is a reference, which works because the strings it refers to outlive the cases
    // array.
    struct Case {
        bool authorization;
        const std::string& request;
        const char* expected;
    };
    const Case cases[] = {{false, plain, "pmt(a0)"},
                          {true, plain, "Error 401"},
                          {true, good, "pmt(a0)"},
                          {true, bad, "Error 401"},
                          {false, good, "pmt(a0)"}};
    // With --web-auth, a plain request or a wrong password gets 401. Without it, a request that
    // carries credentials is still answered.
    for (bool authorization : {false, true}) {
        ReceiverRoot root;
        EmulatorSession::Options options;
        if (authorization)
            options.arguments = {"--web-auth", "user:secret"};
        EmulatorSession emu(root, options);
        ASSERT_TRUE(emu.started());
        char port[16];
        // The config file in the root must name the web port as 8 lowercase hex digits; for
        // example, port 8080 becomes "00001f90".
        std::snprintf(port, sizeof port, "%08x", emu.webPort());
        EXPECT_NE(root.readFile("/var/tuxbox/config/enigma/config")
                      .find(std::string("webifport=") + port),
                  std::string::npos);
        for (const Case& c : cases) {
            if (c.authorization != authorization)
                continue;
            std::string reply = emu.webRequest(c.request);
            EXPECT_NE(reply.find(c.expected), std::string::npos) << c.request << reply;
            EXPECT_EQ(reply.find('#'), std::string::npos);
        }
    }
}

TEST(EmulatorWeb, SetAudioIsLoggedAndFaultModesBehave) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    std::string reply = emu.webRequest(
        "GET /cgi-bin/setAudio?audio=0x0426&language=0x0426&channel=1 HTTP/1.1\r\n\r\n");
    EXPECT_NE(reply.find("200 OK"), std::string::npos);
    EXPECT_TRUE(emu.waitForEvent("web setAudio audio=0x0426&language=0x0426&channel=1"));

    // "web down" gives an empty reply at once, and "slow 300" answers after at least 280 ms.
    ASSERT_EQ(emu.command("web down"), "ok");
    EXPECT_EQ(emu.webRequest("GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n"), "");
    ASSERT_EQ(emu.command("web slow 300"), "ok");
    auto before = std::chrono::steady_clock::now();
    EXPECT_NE(emu.webRequest("GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n").find("pmt(a0)"),
              std::string::npos);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(280));
    ASSERT_EQ(emu.command("web silent"), "ok");
    EXPECT_EQ(emu.webRequest("GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n"), ""); // after 5 s
}

TEST(EmulatorScreen, FramebufferSeamSharesTheScreenAndChangesAreReportedByRow) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    // The framebuffer is opened and mapped through the platform seam. Mapping one page more than
    // smem_len must fail, while exactly smem_len succeeds.
    int fd = platform::framebufferOpen("/dev/fb/0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_fix_screeninfo fix;
    fb_var_screeninfo var;
    ASSERT_EQ(platform::framebufferFixedInfo(fd, &fix), 0);
    ASSERT_EQ(platform::framebufferVariableInfo(fd, &var), 0);
    EXPECT_EQ(fix.smem_len, 720u * 576u);
    EXPECT_EQ(var.xres, 720u);
    EXPECT_EQ(var.yres, 576u);
    EXPECT_EQ(var.bits_per_pixel, 8u);
    EXPECT_EQ(platform::framebufferMap(fd, fix.smem_len + 4096), MAP_FAILED);
    auto* fb = static_cast<uint8_t*>(platform::framebufferMap(fd, fix.smem_len));
    ASSERT_NE(fb, MAP_FAILED);

    // Row 20 of the daemon starts at line 461; lines 470..479 also lie in row 19 (438..485).
    for (int line = 470; line < 480; ++line)
        std::memset(fb + line * 720 + 300, 3, 20);
    EXPECT_EQ(emu.pixel(310, 475), 3);
    EXPECT_TRUE(emu.waitForEvent("screen lines 470-479 rows 19-20 changed"));

    std::string path = emu.snapshot("red-block");
    ASSERT_FALSE(path.empty());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, 720u);
    EXPECT_EQ(image.height, 576u);
    image.format = PNG_FORMAT_RGB;
    // Decoded as RGB, each pixel takes 3 bytes, so pixel (310, 475) starts at byte (475 × 720 +
    // 310) × 3.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const uint8_t* red = &rgb[(475 * 720 + 310) * 3];
    EXPECT_EQ(red[0], 255); // palette index 3 is red, opaque over the test card
    EXPECT_LT(red[1], 64);

    EXPECT_EQ(platform::framebufferUnmap(fb, fix.smem_len), 0);
    EXPECT_EQ(platform::framebufferClose(fd), 0);
}

TEST(EmulatorScreen, MenuCoversTheDaemonsProbePixelsUntilItIsRemoved) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    // Each probe is {line, x}, which is why pixel is called with p[1] first.
    const int probes[][2] = {{105, 180}, {150, 350}, {400, 350}, {450, 350}, {510, 350}};
    ASSERT_EQ(emu.command("menu on"), "ok");
    for (const auto& p : probes)
        EXPECT_NE(emu.pixel(p[1], p[0]), 0) << "line " << p[0] << " x " << p[1];
    ASSERT_EQ(emu.command("menu off"), "ok");
    for (const auto& p : probes)
        EXPECT_EQ(emu.pixel(p[1], p[0]), 0);
    EXPECT_EQ(emu.command("menu off"), "error: no menu is shown");
    // With these arguments the menu leaves pixel (350, 150) at 0 but still covers (450, 350).
    ASSERT_EQ(emu.command("menu on 400 300 200 100 Small one"), "ok");
    EXPECT_EQ(emu.pixel(350, 150), 0);
    EXPECT_NE(emu.pixel(450, 350), 0);
}

TEST(EmulatorHost, CommandRunsInsideTheRootAndTheSerialConsoleIsLogged) {
    ReceiverRoot root;
    EmulatorSession::Options options;
    options.command = {
        "/bin/sh", "-c",
        "printf 'trace one\\r\\n' >> \"$QUILP_ROOT/dev/tts/0\"; echo root=$QUILP_ROOT"};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    EXPECT_TRUE(emu.waitForEvent("console: trace one\n"));
    EXPECT_TRUE(emu.waitForEvent("command: root=" + root.folder() + "\n"));
    EXPECT_TRUE(emu.waitForEvent("command exited with status 0"));
    // The error names only the first word of the unknown command.
    EXPECT_EQ(emu.command("no such command"), "error: unknown command no");
}

// A process the command left running in the background (a daemon that forked) becomes the
// emulator's child, and the emulator reaps it when it ends: no zombie keeps its pid taken.
TEST(EmulatorHost, ABackgroundProcessOfTheCommandIsReapedWhenItEnds) {
    ReceiverRoot root;
    EmulatorSession::Options options;
    options.command = {"/bin/sh", "-c", "sleep 60 & echo $! > \"$QUILP_ROOT/tmp/orphan\""};
    EmulatorSession emu(root, options);
    ASSERT_TRUE(emu.started());
    ASSERT_TRUE(emu.waitForEvent("command exited with status 0"));
    // The background process's pid comes from the file the command wrote. After SIGKILL, the
    // emulator must log the reap with signal 9, and kill(pid, 0) failing shows the pid is free.
    pid_t orphan = std::atoi(root.readFile("/tmp/orphan").c_str());
    ASSERT_GT(orphan, 0);
    ASSERT_EQ(kill(orphan, SIGKILL), 0);
    EXPECT_TRUE(
        emu.waitForEvent("reaped process " + std::to_string(orphan) + ", ended by signal 9"));
    EXPECT_TRUE(waitUntil([&] { return kill(orphan, 0) != 0; }));
}

// Ctrl-C or a kill ends the emulator as "quit" does, whichever of its threads the signal meets:
// its command is stopped and the end is logged.
TEST(EmulatorHost, InterruptOrTerminateStopsTheCommandAndEndsCleanly) {
    // Each signal gets a fresh root and a fresh emulator.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        ReceiverRoot root;
        EmulatorSession::Options options;
        options.command = {"/bin/sh", "-c",
                           "trap 'echo interrupted; exit 3' INT; echo trapping; while :; do "
                           "sleep 0.05; done"};
        EmulatorSession emu(root, options);
        ASSERT_TRUE(emu.started());
        ASSERT_TRUE(emu.waitForEvent("command: trapping")); // its stop is then seen in its status
        emu.process().signal(signalNumber);
        // The emulator itself exits with 0, while the command's trap makes the command exit with
        // 3.
        EXPECT_EQ(emu.process().waitExit(), 0) << signalNumber << "\n" << emu.events();
        std::string quitting = "signal " + std::to_string(signalNumber) + ": quitting";
        // A wait of 0 ms is enough here because the process has already exited, so its log is
        // complete.
        EXPECT_TRUE(emu.waitForEvent(quitting, 0ms)) << emu.events();
        EXPECT_TRUE(emu.waitForEvent("command exited with status 3", 0ms)) << emu.events();
        EXPECT_TRUE(emu.waitForEvent(" quit\n", 0ms)) << emu.events();
    }
}

// Refused before anything plays, each naming what is wrong: a status of 2 with the usage for a
// bad command line, 1 for a file that cannot serve.
TEST(EmulatorCommandLine, BadOptionsAndFilesAreRefusedNamingWhatIsWrong) {
    ReceiverRoot root;
    std::string french = dataPath("fr-teletext-889.ts");
    // The file is 64 KiB of pseudo-random bytes from a fixed seed, identical on every run, so it
    // cannot pass as a transport stream.
    std::string random(64 * 1024, '\0');
    uint32_t seed = 12345;
    for (char& c : random)
        c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    root.writeFile("/random.ts", random);
    mkdir(root.path("/folder").c_str(), 0755);
    const std::string emu = programPath("quilp_emu");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {{"--channel", root.path("/random.ts")}, 1, "random.ts: not a transport stream"},
        {{"--channel"}, 2, "--channel needs a value"},
        {{"--channel", french, "--root"}, 2, "--root needs a value"},
        {{"--root", "--channel", french}, 2, "--root needs a value"},
        {{"--channel", french, "--exit-at-end", "inf"}, 2, "--exit-at-end needs a number"},
        {{"--channel", french, "--exit-at-end", "nan"}, 2, "--exit-at-end needs a number"},
        {{"--channel", french, "--script", root.path("/folder")},
         1,
         "folder is a folder, not a script"},
        {{"--channel", french, "--install-plugin", root.path("/folder")},
         1,
         "folder is a folder, not a plug-in's shared library"},
        // The lock file would otherwise take descriptor 0 and be read as the script.
        {{"/bin/sh", "-c", "exec \"$0\" --channel \"$1\" --script - <&-", emu, french},
         1,
         "--script - reads standard input, which is closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // In a shell case, arguments[0] is /bin/sh and the rest are passed to it, so "$0" and "$1"
        // in the script become emu and french.
        bool shell = c.arguments[0] == "/bin/sh";
        std::vector<std::string> arguments(c.arguments.begin() + (shell ? 1 : 0),
                                           c.arguments.end());
        Process& run = root.start(shell ? "/bin/sh" : "quilp_emu", arguments);
        EXPECT_EQ(run.waitExit(), c.status);
        // Every refusal must carry the program's name on standard error and must not start playing
        // any channel.
        EXPECT_NE(run.standardError().find("quilp_emu: "), std::string::npos);
        EXPECT_NE(run.standardError().find(c.says), std::string::npos) << run.standardError();
        EXPECT_EQ(run.standardOutput().find(" play channel"), std::string::npos);
    }
}

// Every line sent gets its answer, in turn, so that a client never waits for one that does not
// come; what cannot run is refused whole, and what came in is logged as printable text.
TEST(EmulatorScript, TheControlSocketAnswersEveryLineAndRefusesWhatCannotRun) {
    ReceiverRoot root;
    EmulatorSession emu(root);
    ASSERT_TRUE(emu.started());
    const std::string seconds = "needs a number of seconds from 0 to 1000000";
    const std::string tooLong = "error: the line is longer than 4096 bytes";
    struct Case {
        std::string sent;
        std::vector<std::string> answers;
        std::string logged; // "" when the line leaves nothing in the log
    } cases[] = {
        {"\n", {"ok"}, ""},
        {"  # a comment\n", {"ok"}, ""},
        {"wait inf\nwait nan\nwait 1e400\nat 1e400\n",
         {"error: wait " + seconds, "error: wait " + seconds, "error: wait " + seconds,
          "error: at " + seconds},
         "command \"at 1e400\" failed: at " + seconds},
        {"clock jump nan\n", {"error: clock needs jump SECONDS or wrap [SECONDS]"}, ""},
        // Refused whole: the tail of the long line does not run as a command of its own.
        {"log one\nlog " + std::string(5000, 'x') + " quit\nlog two\n",
         {"ok", tooLong, "ok"},
         "failed: the line is longer than 4096 bytes"},
        {"log a\x1b[2Jb\x7f\n", {"ok"}, "log a\\x1b[2Jb\\x7f\n"},
        {std::string("frob\0\x07nicate\n", 14),
         {"error: unknown command frob\\x00\\x07nicate"},
         "command \"frob\\x00\\x07nicate\" failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 40));
        // Sends the bytes as one piece and collects exactly answers.size() answers, which must
        // match the expected answers one line at a time, in order.
        EXPECT_EQ(emu.commandLines(c.sent, c.answers.size()), c.answers);
        if (!c.logged.empty()) {
            EXPECT_TRUE(emu.waitForEvent(c.logged)) << emu.events();
        }
    }
    EXPECT_EQ(emu.command("log still here"), "ok");
    std::string log = emu.events();
    EXPECT_EQ(log.find(" quit"), std::string::npos);
    // A run of x's ending in a newline would mean the 5000-byte line was logged whole.
    EXPECT_EQ(log.find("xxxxxxxxxx\n"), std::string::npos); // cut, not logged whole
    // Every byte in the log must be printable ASCII or a newline; the control bytes sent above
    // appear there escaped as \xNN.
    for (char c : log)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
}

// A harness running the daemon through the emulator learns from the status whether the daemon
// failed; a command that the emulator stopped itself is no failure.
TEST(EmulatorHost, TheExitStatusTellsWhetherTheCommandFailedOnItsOwn) {
    // The expected status is 0 when the command exits 0 or when the emulator's own quit stops it.
    // It is 3 when the command fails by itself: a non-zero exit, a kill, or a program that cannot
    // start (127).
    struct Case {
        std::vector<std::string> command;
        const char* ended;
        int status;
    } cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, "command exited with status 0", 0},
        {{"/bin/sh", "-c", "exit 5"}, "command exited with status 5", 3},
        {{"/bin/sh", "-c", "kill -9 $$"}, "command ended by signal 9", 3},
        {{"/no/such/program"}, "command exited with status 127", 3},
        {{"/bin/sh", "-c", "trap 'exit 4' INT; echo trapping; while :; do sleep 0.05; done"},
         "command: trapping",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.back());
        ReceiverRoot root;
        EmulatorSession::Options options;
        options.command = c.command;
        EmulatorSession emu(root, options);
        ASSERT_TRUE(emu.started());
        ASSERT_TRUE(emu.waitForEvent(c.ended)) << emu.events();
        // The emulator is told to quit only after the command's ending, or its trap's start, has
        // been logged.
        ASSERT_TRUE(emu.commandEndingTheEmulator("quit"));
        EXPECT_EQ(emu.process().waitExit(), c.status) << emu.events();
    }
}
