// The emulator serves each client in the byte order, record layout and request codes its hello
// declares: a daemon of this machine and one built for the receiver's 32-bit big-endian PowerPC.

#include "emulator/client_layout.h"
#include "emulator/device_requests.h"
#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace emulator;

namespace {

// The hello of a daemon built for the receiver, byte for byte: the mark in big-endian order,
// 4-byte longs, 13 size bits and the direction values 1 (none), 2 (read), 4 (write).
const std::vector<uint8_t> receiverHello = {1, 2, 3, 4, 4, 13, 1, 2, 4, 0, 0, 0};

ClientLayout receiverLayout() {
    ClientLayout layout;
    EXPECT_TRUE(layout.readHello(receiverHello.data(), receiverHello.size()));
    return layout;
}

uint32_t bigEndianWord(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

} // namespace

TEST(ClientLayout, HellosThatAreNotOneAreRefused) {
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    for (Case c : {Case{"unknown byte order mark", 0, 2}, Case{"3-byte longs", 4, 3},
                   Case{"size bits beyond the code", 5, 17}, Case{"read and write the same", 8, 2},
                   Case{"direction beyond its bits", 8, 8}}) {
        std::vector<uint8_t> hello = receiverHello;
        hello[c.at] = c.value;
        ClientLayout layout;
        EXPECT_FALSE(layout.readHello(hello.data(), hello.size())) << c.name;
    }
    ClientLayout layout;
    EXPECT_FALSE(layout.readHello(receiverHello.data(), receiverHello.size() - 1));
    EXPECT_EQ(receiverLayout().describe(), "32-bit big-endian");
}

TEST(ClientLayout, ReceiverRequestCodesAreKnownWithTheirRecordsAndOthersAreNot) {
    ClientLayout layout = receiverLayout();
    struct Case {
        uint64_t code;
        DeviceRequest request;
        size_t recordBytes;
    };
    for (Case c :
         {Case{0x20006F29, DeviceRequest::Start, 0}, Case{0x20006F2A, DeviceRequest::Stop, 0},
          Case{0x803C6F2B, DeviceRequest::SetSectionFilter, 60},
          Case{0x80146F2C, DeviceRequest::SetPesFilter, 20},
          Case{0xC0106F32, DeviceRequest::GetStc, 16}, Case{0x80046F2A, DeviceRequest::OldStop, 0},
          Case{0x80046F2B, DeviceRequest::OldSetSectionFilter, 44},
          Case{0x80046F2C, DeviceRequest::OldSetPesFilter, 20},
          Case{0x40106F32, DeviceRequest::OldGetStc, 16},
          Case{0x4600, DeviceRequest::ScreenVariableInfo, 160},
          Case{0x4602, DeviceRequest::ScreenFixedInfo, 68},
          // This machine's version 2 clock and set-filter codes mean nothing there.
          Case{0x80106F32, DeviceRequest::Unknown, 0},
          Case{0x40086F2B, DeviceRequest::Unknown, 0}}) {
        RequestInfo info = identifyRequest(layout, c.code);
        EXPECT_EQ(info.request, c.request) << std::hex << c.code;
        EXPECT_EQ(info.recordBytes, c.recordBytes) << std::hex << c.code;
    }
}

TEST(ClientLayout, EveryRequestOfThisMachinesSeamIsKnownWithTheRecordItSends) {
    ClientLayout layout = ClientLayout::native();
    for (unsigned long code :
         {dvb::v3::start, dvb::v3::stop, dvb::v3::setFilter, dvb::v3::setPesFilter, dvb::v3::getStc,
          dvb::v2::stop, dvb::v2::setFilter, dvb::v2::setPesFilter, dvb::v2::getStc,
          static_cast<unsigned long>(FBIOGET_FSCREENINFO),
          static_cast<unsigned long>(FBIOGET_VSCREENINFO)}) {
        RequestInfo info = identifyRequest(layout, code);
        EXPECT_NE(info.request, DeviceRequest::Unknown) << std::hex << code;
        EXPECT_EQ(info.recordBytes, emu::recordSize(code)) << std::hex << code;
    }
}

TEST(ClientLayout, ReceiverRecordsAreReadAndWrittenBigEndianWithItsPadding) {
    ClientLayout layout = receiverLayout();
    // A version 2 section filter: PID 0x00A0, table 0x02 under mask 0xFF, two bytes of padding
    // after the mask, time-out 5000 ms, flags 7.
    std::vector<uint8_t> record(44, 0);
    record[1] = 0xA0;
    record[2] = 0x02;
    record[18] = 0xFF;
    record[34] = record[35] = 0xEE;
    record[38] = 0x13, record[39] = 0x88;
    record[43] = 7;
    SectionFilterRecord f = readSectionFilter(layout, record.data(), record.size(), false);
    EXPECT_EQ(f.pid, 0xA0);
    EXPECT_EQ(f.filter[0], 0x02);
    EXPECT_EQ(f.mask[0], 0xFF);
    EXPECT_EQ(f.mode[0], 0);
    EXPECT_EQ(f.timeout, 5000u);
    EXPECT_EQ(f.flags, 7u);

    std::string clock = stcBytes(layout, dvb::Stc{1, 1, 0x123456789ULL});
    EXPECT_EQ(clock, std::string("\0\0\0\1\0\0\0\1\0\0\0\1\x23\x45\x67\x89", 16));

    // 4-byte longs put the screen memory's length at 20 and the line length at 44.
    fb_fix_screeninfo fix{};
    fix.smem_len = 720 * 576;
    fix.line_length = 720;
    std::string bytes = screenFixedInfoBytes(layout, fix);
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(bigEndianWord(bytes, 20), 720u * 576u);
    EXPECT_EQ(bigEndianWord(bytes, 44), 720u);

    fb_var_screeninfo var{};
    var.yres = 576;
    EXPECT_EQ(bigEndianWord(screenVariableInfoBytes(layout, var), 4), 576u);
}
