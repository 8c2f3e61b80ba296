// The requests and records the daemon hands the kernel. Built for the receiver's 32-bit
// big-endian PowerPC, the request codes must be the numbers its kernel knows and the records
// must have the layout its kernel reads; on any machine the codes of the current interface must
// be those of the machine's kernel headers.

#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"

#include <cstddef>
#include <cstdio>
#include <gtest/gtest.h>
#include <linux/dvb/dmx.h>
#include <linux/fb.h>

namespace {

#if defined(__powerpc__) && !defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool receiverProcessor = true;
#else
constexpr bool receiverProcessor = false;
#endif

struct Request {
    const char* name;
    unsigned long code;         // as the daemon builds it
    unsigned long kernelHeader; // the kernel header's; 0 where it has none (the older interface)
    unsigned long onReceiver;   // the receiver's kernel's
    size_t recordBytes;
};

const Request requests[] = {
    {"DMX_START", dvb::v3::start, DMX_START, 0x20006F29, 0},
    {"DMX_STOP", dvb::v3::stop, DMX_STOP, 0x20006F2A, 0},
    {"DMX_SET_FILTER", dvb::v3::setFilter, DMX_SET_FILTER, 0x803C6F2B, 60},
    {"DMX_SET_PES_FILTER", dvb::v3::setPesFilter, DMX_SET_PES_FILTER, 0x80146F2C, 20},
    {"DMX_GET_STC", dvb::v3::getStc, DMX_GET_STC, 0xC0106F32, 16},
    {"DMX_STOP (version 2)", dvb::v2::stop, 0, 0x80046F2A, 0},
    {"DMX_SET_FILTER (version 2)", dvb::v2::setFilter, 0, 0x80046F2B, 44},
    {"DMX_SET_PES_FILTER (version 2)", dvb::v2::setPesFilter, 0, 0x80046F2C, 20},
    {"DMX_GET_STC (version 2)", dvb::v2::getStc, 0, 0x40106F32, 16},
    {"FBIOGET_VSCREENINFO", FBIOGET_VSCREENINFO, FBIOGET_VSCREENINFO, 0x4600, 160},
    {"FBIOGET_FSCREENINFO", FBIOGET_FSCREENINFO, FBIOGET_FSCREENINFO, 0x4602,
     receiverProcessor ? 68 : sizeof(fb_fix_screeninfo)},
};

struct Field {
    const char* name;
    size_t offset, expected;
};

} // namespace

TEST(DeviceRequests, CodesAreTheKernelsAndCarryTheirRecords) {
    std::printf("%s build:\n",
                receiverProcessor ? "Receiver (32-bit big-endian PowerPC)" : "This machine's");
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        std::printf("  %-32s 0x%08lX  record %3zu bytes\n", r.name, r.code, r.recordBytes);
        if (r.kernelHeader) {
            EXPECT_EQ(r.code, r.kernelHeader);
        }
        if (receiverProcessor) {
            EXPECT_EQ(r.code, r.onReceiver);
        }
        // The seam sends exactly the record to the emulator that the kernel would read.
        EXPECT_EQ(emu::recordSize(r.code), r.recordBytes);
    }
}

TEST(DeviceRequests, RecordsHaveTheirFieldsWhereTheKernelReadsThem) {
    using OldSection = dvb::v2::SectionFilter;
    using Section = dvb::v3::SectionFilter;
    using Pes = dvb::v3::PesFilter;
    using OldPes = dvb::v2::PesFilter;
    const Field fields[] = {
        {"version 2 section filter: pid", offsetof(OldSection, pid), 0},
        {"version 2 section filter: filter", offsetof(OldSection, filter), 2},
        {"version 2 section filter: mask", offsetof(OldSection, mask), 18},
        {"version 2 section filter: timeout", offsetof(OldSection, timeout), 36},
        {"version 2 section filter: flags", offsetof(OldSection, flags), 40},
        {"version 2 section filter: size", sizeof(OldSection), 44},
        {"version 3 section filter: pid", offsetof(Section, pid), 0},
        {"version 3 section filter: filter", offsetof(Section, filter), 2},
        {"version 3 section filter: mask", offsetof(Section, mask), 18},
        {"version 3 section filter: mode", offsetof(Section, mode), 34},
        {"version 3 section filter: timeout", offsetof(Section, timeout), 52},
        {"version 3 section filter: flags", offsetof(Section, flags), 56},
        {"version 3 section filter: size", sizeof(Section), 60},
        {"version 3 PES filter: input", offsetof(Pes, input), 4},
        {"version 3 PES filter: output", offsetof(Pes, output), 8},
        {"version 3 PES filter: PES type", offsetof(Pes, pesType), 12},
        {"version 3 PES filter: flags", offsetof(Pes, flags), 16},
        {"version 2 PES filter: input", offsetof(OldPes, input), 4},
        {"version 2 PES filter: flags", offsetof(OldPes, flags), 16},
        {"clock: base", offsetof(dvb::Stc, base), 4},
        {"clock: stc", offsetof(dvb::Stc, stc), 8},
        {"kernel's version 3 section filter: timeout", offsetof(dmx_sct_filter_params, timeout),
         52},
        {"kernel's version 3 PES filter: flags", offsetof(dmx_pes_filter_params, flags), 16},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
}
