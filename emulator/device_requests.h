#pragma once
// The device requests the emulator answers, known by the codes that a client of a given layout
// builds for them (so a request code of another platform is refused as the kernel would refuse
// it), and their records read and written in that client's layout.

#include "emulator/client_layout.h"
#include "platform/dvb_api.h"

#include <cstddef>
#include <cstdint>
#include <linux/fb.h>
#include <string>

namespace emulator {

enum class DeviceRequest {
    Unknown,
    // Demultiplexer, DVB API version 3.
    Start,
    Stop,
    SetSectionFilter,
    SetPesFilter,
    GetStc,
    // Demultiplexer, the older version 2.
    OldStop,
    OldSetSectionFilter,
    OldSetPesFilter,
    OldGetStc,
    // Framebuffer.
    ScreenFixedInfo,
    ScreenVariableInfo,
};

struct RequestInfo {
    DeviceRequest request = DeviceRequest::Unknown;
    size_t recordBytes = 0; // the record the client sends along, in its layout
};

RequestInfo identifyRequest(const ClientLayout& layout, uint64_t code);

// Both generations' section filter; version 2's has no mode bytes and reads them as zero
// (every masked bit must match).
struct SectionFilterRecord {
    uint16_t pid;
    uint8_t filter[16], mask[16], mode[16];
    uint32_t timeout, flags;
};
SectionFilterRecord readSectionFilter(const ClientLayout& layout, const uint8_t* record,
                                      size_t size, bool withMode);

// Both generations' PES filter (the same fields; the PES type values differ).
struct PesFilterRecord {
    uint16_t pid;
    uint32_t input, output, pesType, flags;
};
PesFilterRecord readPesFilter(const ClientLayout& layout, const uint8_t* record, size_t size);

dvb::Stc readStc(const ClientLayout& layout, const uint8_t* record, size_t size);
std::string stcBytes(const ClientLayout& layout, const dvb::Stc& clock);

std::string screenFixedInfoBytes(const ClientLayout& layout, const fb_fix_screeninfo& fix);
std::string screenVariableInfoBytes(const ClientLayout& layout, const fb_var_screeninfo& var);

} // namespace emulator
