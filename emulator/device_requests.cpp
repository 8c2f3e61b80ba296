/*
 * Each record is described once, as a sequence of RecordReader calls. The same description reads a
 * client's bytes and, run over no bytes at all, measures the record's size in that client's
 * layout. identifyRequest builds, from those sizes, the codes the client's layout gives each known
 * demultiplexer request and compares them with the code received. The framebuffer codes are
 * compared as they stand. Writers lay out the STC and the fixed screen information field by field
 * through RecordWriter, and the variable information as forty 32-bit words.
 */
#include "emulator/device_requests.h"

#include <cstring>

namespace emulator {

namespace {

// Each record's fields in declaration order. Read from no bytes at all, they give the record's
// size in a layout, so sizes and contents come from one description.
SectionFilterRecord sectionFilterFields(RecordReader& in, bool withMode) {
    SectionFilterRecord f{};
    f.pid = in.u16();
    in.bytes(f.filter, sizeof f.filter);
    in.bytes(f.mask, sizeof f.mask);
    // The version 2 record has no mode bytes, so f{} leaves them zero.
    if (withMode)
        in.bytes(f.mode, sizeof f.mode);
    f.timeout = in.u32();
    f.flags = in.u32();
    return f;
}

PesFilterRecord pesFilterFields(RecordReader& in) {
    PesFilterRecord f{};
    f.pid = in.u16();
    f.input = in.u32();
    f.output = in.u32();
    f.pesType = in.u32();
    f.flags = in.u32();
    return f;
}

dvb::Stc stcFields(RecordReader& in) {
    dvb::Stc clock{};
    clock.num = in.u32();
    clock.base = in.u32();
    clock.stc = in.u64();
    return clock;
}

template <typename Fields> size_t recordSize(const ClientLayout& layout, Fields fields) {
    RecordReader none(layout, nullptr, 0);
    // The field values read from no bytes are thrown away; only the extent reached counts.
    fields(none);
    return none.extent();
}

// The screen information holds only 32-bit words; the fixed one also longs and 16-bit words.
constexpr size_t variableInfoWords = sizeof(fb_var_screeninfo) / sizeof(uint32_t);
static_assert(sizeof(fb_var_screeninfo) == 160, "the variable screen information is 40 words");

} // namespace

RequestInfo identifyRequest(const ClientLayout& layout, uint64_t code) {
    if (code == FBIOGET_VSCREENINFO)
        return {DeviceRequest::ScreenVariableInfo, sizeof(fb_var_screeninfo)};
    if (code == FBIOGET_FSCREENINFO)
        return {DeviceRequest::ScreenFixedInfo, screenFixedInfoBytes(layout, {}).size()};

    size_t sectionFilter =
        recordSize(layout, [](RecordReader& in) { sectionFilterFields(in, true); });
    size_t oldSectionFilter =
        recordSize(layout, [](RecordReader& in) { sectionFilterFields(in, false); });
    size_t pesFilter = recordSize(layout, [](RecordReader& in) { pesFilterFields(in); });
    size_t stc = recordSize(layout, [](RecordReader& in) { stcFields(in); });
    // The direction bits come from the layout, so one request number gives different codes on
    // different platforms.
    uint8_t none = layout.ioctlNone, read = layout.ioctlRead, write = layout.ioctlWrite;
    // The older interface sized its set-filter codes by a pointer to the record, its stop code
    // by an int.
    struct Known {
        DeviceRequest request;
        uint8_t direction;
        unsigned number;
        size_t codeSize, recordBytes;
    };
    // Equal numbers with different directions or code sizes give different codes. Stop (none, 42,
    // size 0) and OldStop (write, 42, an int) therefore never match the same code. The old
    // set-filter codes are sized by a long, yet their record is the whole filter.
    const Known known[] = {
        {DeviceRequest::Start, none, 41, 0, 0},
        {DeviceRequest::Stop, none, 42, 0, 0},
        {DeviceRequest::SetSectionFilter, write, 43, sectionFilter, sectionFilter},
        {DeviceRequest::SetPesFilter, write, 44, pesFilter, pesFilter},
        {DeviceRequest::GetStc, static_cast<uint8_t>(read | write), 50, stc, stc},
        {DeviceRequest::OldStop, write, 42, sizeof(int32_t), 0},
        {DeviceRequest::OldSetSectionFilter, write, 43, layout.longSize, oldSectionFilter},
        {DeviceRequest::OldSetPesFilter, write, 44, layout.longSize, pesFilter},
        {DeviceRequest::OldGetStc, read, 50, stc, stc},
    };
    // The first entry whose built code matches wins.
    for (const Known& k : known)
        if (layout.requestCode(k.direction, 'o', k.number, k.codeSize) == code)
            return {k.request, k.recordBytes};
    // An unmatched code gives Unknown with no record bytes, which callers treat as a request the
    // device does not know.
    return {};
}

SectionFilterRecord readSectionFilter(const ClientLayout& layout, const uint8_t* record,
                                      size_t size, bool withMode) {
    RecordReader in(layout, record, size);
    return sectionFilterFields(in, withMode);
}

PesFilterRecord readPesFilter(const ClientLayout& layout, const uint8_t* record, size_t size) {
    RecordReader in(layout, record, size);
    return pesFilterFields(in);
}

dvb::Stc readStc(const ClientLayout& layout, const uint8_t* record, size_t size) {
    RecordReader in(layout, record, size);
    return stcFields(in);
}

std::string stcBytes(const ClientLayout& layout, const dvb::Stc& clock) {
    RecordWriter out(layout);
    out.u32(clock.num);
    out.u32(clock.base);
    out.u64(clock.stc);
    return out.finish();
}

std::string screenFixedInfoBytes(const ClientLayout& layout, const fb_fix_screeninfo& fix) {
    RecordWriter out(layout);
    out.bytes(fix.id, sizeof fix.id);
    out.ulong(fix.smem_start);
    out.u32(fix.smem_len);
    out.u32(fix.type);
    out.u32(fix.type_aux);
    out.u32(fix.visual);
    out.u16(fix.xpanstep);
    out.u16(fix.ypanstep);
    out.u16(fix.ywrapstep);
    out.u32(fix.line_length);
    out.ulong(fix.mmio_start);
    out.u32(fix.mmio_len);
    out.u32(fix.accel);
    out.u16(fix.capabilities);
    // The reserved words are written too, so the record has the size identifyRequest reports for
    // it.
    out.u16(fix.reserved[0]);
    out.u16(fix.reserved[1]);
    return out.finish();
}

std::string screenVariableInfoBytes(const ClientLayout& layout, const fb_var_screeninfo& var) {
    uint32_t words[variableInfoWords];
    // The struct is copied into an array of words, so each word can go through the client's layout
    // one at a time.
    std::memcpy(words, &var, sizeof words);
    RecordWriter out(layout);
    for (uint32_t word : words)
        out.u32(word);
    return out.finish();
}

} // namespace emulator
