#pragma once
// How a client of the device endpoints stores its numbers and builds its request codes, as its
// hello declares (see platform/emulator_protocol.h), and the reading and writing of headers and
// records in that layout. One code path serves every client: the byte order, the size of a long
// and the request code scheme are data.
//
// Records are read and written field by field in declaration order, each field at its natural
// alignment (a long at the client's long size) and the record padded to its widest field, which
// is how the C compilers of this machine and of the receiver lay out the kernel's records.

#include "platform/emulator_protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace emulator {

struct ClientLayout {
    bool bigEndian = false;
    uint8_t longSize = 8;
    uint8_t ioctlSizeBits = 14;
    uint8_t ioctlNone = 0, ioctlRead = 2, ioctlWrite = 1;

    // The layout of a client built for this machine.
    static ClientLayout native();
    // Takes the layout from a hello; false when the hello is not one.
    bool readHello(const uint8_t* bytes, size_t size);
    // The client's code of a request, as its _IOC(direction, type, number, size) makes it.
    uint64_t requestCode(uint8_t direction, char type, unsigned number, size_t size) const;
    // For the event log, e.g. "32-bit big-endian".
    std::string describe() const;
    bool operator==(const ClientLayout& other) const;
    bool operator!=(const ClientLayout& other) const { return !(*this == other); }
};

class RecordReader {
  public:
    RecordReader(const ClientLayout& clientLayout, const uint8_t* bytes, size_t count)
        : layout(clientLayout), data(bytes), size(count) {}
    uint16_t u16() { return static_cast<uint16_t>(number(2)); }
    uint32_t u32() { return static_cast<uint32_t>(number(4)); }
    uint64_t u64() { return number(8); }
    // Bytes as they stand. Past the end of the record every field reads as zero.
    void bytes(uint8_t* out, size_t count);
    // The record's size so far, padded to its widest field: after reading every field of a
    // record, even from no bytes at all, its size in this layout.
    size_t extent() const;

  private:
    uint64_t number(size_t width);
    const ClientLayout& layout;
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t widest = 1;
};

class RecordWriter {
  public:
    explicit RecordWriter(const ClientLayout& clientLayout) : layout(clientLayout) {}
    void u16(uint16_t value) { number(value, 2); }
    void u32(uint32_t value) { number(value, 4); }
    void u64(uint64_t value) { number(value, 8); }
    void ulong(uint64_t value) { number(value, layout.longSize); }
    void bytes(const void* data, size_t count);
    // The record, padded to its widest field.
    const std::string& finish();

  private:
    void number(uint64_t value, size_t width);
    void alignTo(size_t width);
    const ClientLayout& layout;
    std::string out;
    size_t widest = 1;
};

// The headers of the wire in the client's layout.
emu::RequestHeader readRequestHeader(const ClientLayout& layout, const uint8_t* bytes);
std::string replyHeaderBytes(const ClientLayout& layout, const emu::ReplyHeader& header);

} // namespace emulator
