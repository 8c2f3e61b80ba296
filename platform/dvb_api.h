#pragma once
// The records and request codes of the two generations of the Linux DVB demultiplexer interface
// that the daemon uses: version 3 and the older version 2. They are declared here from the
// layouts the daemon fills, and the request codes are built with the target's own _IO* macros, so
// that a build for the receiver's 32-bit big-endian PowerPC yields its numbers (for example
// 0x40106F32 and 0xC0106F32 for the two clock requests) and this machine yields its own.

#include <cstddef>
#include <cstdint>
#include <sys/ioctl.h>

namespace dvb {

constexpr const char* demuxPath = "/dev/dvb/card0/demux0";

// Section filter flags, the same in both generations.
constexpr uint32_t checkCrc = 1;
constexpr uint32_t oneShot = 2;
constexpr uint32_t immediateStart = 4;

// The 33-bit system time clock in 90 kHz units.
struct Stc {
    uint32_t num;
    uint32_t base;
    uint64_t stc;
};
static_assert(sizeof(Stc) == 16, "the clock record is 16 bytes in both generations");

namespace v3 {

struct SectionFilter {
    uint16_t pid;
    uint8_t filter[16];
    uint8_t mask[16];
    uint8_t mode[16];
    uint32_t timeout; // milliseconds
    uint32_t flags;
};
static_assert(sizeof(SectionFilter) == 60, "version 3 section filter is 60 bytes");

constexpr uint32_t inputFrontend = 0;
constexpr uint32_t outputTap = 1;
constexpr uint32_t pesOther = 20;

struct PesFilter {
    uint16_t pid;
    uint32_t input;
    uint32_t output;
    uint32_t pesType;
    uint32_t flags;
};
static_assert(sizeof(PesFilter) == 20, "version 3 PES filter is 20 bytes");

constexpr unsigned long start = _IO('o', 41); // for filters set without immediate start
constexpr unsigned long stop = _IO('o', 42);
constexpr unsigned long setFilter = _IOW('o', 43, SectionFilter);
constexpr unsigned long setPesFilter = _IOW('o', 44, PesFilter);
constexpr unsigned long getStc = _IOWR('o', 50, Stc);

} // namespace v3

namespace v2 {

struct SectionFilter {
    uint16_t pid;
    uint8_t filter[16];
    uint8_t mask[16];
    uint32_t timeout; // milliseconds
    uint32_t flags;
};
static_assert(sizeof(SectionFilter) == 44, "version 2 section filter is 44 bytes");

constexpr uint32_t inputFrontend = 0;
constexpr uint32_t outputTap = 1;
constexpr uint32_t pesOther = 5;

struct PesFilter {
    uint16_t pid;
    uint32_t input;
    uint32_t output;
    uint32_t pesType;
    uint32_t flags;
};
static_assert(sizeof(PesFilter) == 20, "version 2 PES filter is 20 bytes");

// The older interface sized its set-filter requests by a pointer to the record, and its stop
// request by an int.
constexpr unsigned long stop = _IOW('o', 42, int);
constexpr unsigned long setFilter = _IOW('o', 43, SectionFilter*);
constexpr unsigned long setPesFilter = _IOW('o', 44, PesFilter*);
constexpr unsigned long getStc = _IOR('o', 50, Stc);

} // namespace v2

// The number of record bytes a request carries, whatever its code says (the version 2 set-filter
// codes carry a pointer's size); 0 for a request without a record and for an unknown one.
size_t recordSize(unsigned long request);

} // namespace dvb
