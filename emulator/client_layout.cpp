/*
 * Turns a client's hello into a ClientLayout, and reads and writes wire records in that layout.
 * readHello checks the byte-order mark and the request code scheme before taking any field, so a
 * rejected hello leaves the layout as it was; native builds the layout from this machine's own
 * hello the same way. RecordReader and RecordWriter walk a record field by field. Each aligns its
 * offset to the field's width and remembers the widest field, so the record can be padded at the
 * end. The header helpers use them for the fixed request and reply headers.
 */
#include "emulator/client_layout.h"

#include <cstring>

namespace emulator {

namespace {

size_t alignedUp(size_t offset, size_t width) {
    return (offset + width - 1) / width * width;
}

} // namespace

ClientLayout ClientLayout::native() {
    ClientLayout layout;
    emu::Hello hello = emu::nativeHello();
    layout.readHello(reinterpret_cast<const uint8_t*>(&hello), sizeof hello);
    return layout;
}

bool ClientLayout::readHello(const uint8_t* bytes, size_t size) {
    if (size < sizeof(emu::Hello))
        return false;
    static const uint8_t bigEndianMark[4] = {1, 2, 3, 4}, littleEndianMark[4] = {4, 3, 2, 1};
    // The first four bytes must be one of the two marks, and which one it is sets the byte order.
    bool big = std::memcmp(bytes, bigEndianMark, 4) == 0;
    if (!big && std::memcmp(bytes, littleEndianMark, 4) != 0)
        return false;
    emu::Hello hello;
    std::memcpy(&hello, bytes, sizeof hello);
    // The direction takes the bits above the 16 of type and number and the size bits.
    unsigned sizeBits = hello.ioctlSizeBits;
    if ((hello.longSize != 4 && hello.longSize != 8) || sizeBits < 8 || sizeBits > 14)
        return false;
    // The direction field gets the bits left over from 16: with 14 size bits that is 2 bits, so
    // each direction must be below 4; with 8 size bits it must be below 256. Read and write may
    // not be 0, and the three values must all differ.
    unsigned directions = 1u << (16 - sizeBits);
    if (hello.ioctlNone >= directions || hello.ioctlRead >= directions ||
        hello.ioctlWrite >= directions || hello.ioctlRead == 0 || hello.ioctlWrite == 0 ||
        hello.ioctlRead == hello.ioctlWrite || hello.ioctlNone == hello.ioctlRead ||
        hello.ioctlNone == hello.ioctlWrite)
        return false;
    bigEndian = big;
    longSize = hello.longSize;
    ioctlSizeBits = hello.ioctlSizeBits;
    ioctlNone = hello.ioctlNone;
    ioctlRead = hello.ioctlRead;
    ioctlWrite = hello.ioctlWrite;
    return true;
}

uint64_t ClientLayout::requestCode(uint8_t direction, char type, unsigned number,
                                   size_t size) const {
    // With 14 size bits the direction starts at bit 30, the size at bit 16, the type at bit 8, and
    // the number fills the low byte.
    uint64_t code = static_cast<uint64_t>(direction) << (16 + ioctlSizeBits);
    return code | static_cast<uint64_t>(size) << 16 |
           static_cast<uint64_t>(static_cast<uint8_t>(type)) << 8 | (number & 0xFF);
}

std::string ClientLayout::describe() const {
    return std::to_string(longSize * 8) + (bigEndian ? "-bit big-endian" : "-bit little-endian");
}

bool ClientLayout::operator==(const ClientLayout& other) const {
    return bigEndian == other.bigEndian && longSize == other.longSize &&
           ioctlSizeBits == other.ioctlSizeBits && ioctlNone == other.ioctlNone &&
           ioctlRead == other.ioctlRead && ioctlWrite == other.ioctlWrite;
}

uint64_t RecordReader::number(size_t width) {
    // A u32 read at offset 2 is taken from offset 4, because alignedUp(2, 4) = (2 + 3) / 4 * 4 =
    // 4.
    at = alignedUp(at, width);
    if (width > widest)
        widest = width;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        // For little-endian the field's last byte is shifted in first, so it ends up as the most
        // significant byte.
        size_t byte = layout.bigEndian ? i : width - 1 - i;
        // Bytes past size read as 0 while at still advances, so a short record reads its missing
        // fields as zero.
        value = value << 8 | (at + byte < size ? data[at + byte] : 0);
    }
    at += width;
    return value;
}

void RecordReader::bytes(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, ++at)
        out[i] = at < size ? data[at] : 0;
}

size_t RecordReader::extent() const {
    // Reading a u32 and then a u16 leaves at = 6 and widest = 4, so the extent is 8.
    return alignedUp(at, widest);
}

void RecordWriter::alignTo(size_t width) {
    // The gap up to the field's alignment is filled with zero bytes.
    out.resize(alignedUp(out.size(), width), '\0');
    if (width > widest)
        widest = width;
}

void RecordWriter::number(uint64_t value, size_t width) {
    alignTo(width);
    for (size_t i = 0; i < width; ++i) {
        size_t shift = 8 * (layout.bigEndian ? width - 1 - i : i);
        out.push_back(static_cast<char>(value >> shift & 0xFF));
    }
}

void RecordWriter::bytes(const void* data, size_t count) {
    out.append(static_cast<const char*>(data), count);
}

const std::string& RecordWriter::finish() {
    // Writing a u64 and then a u32 gives 12 bytes, padded here to 16.
    alignTo(widest);
    return out;
}

emu::RequestHeader readRequestHeader(const ClientLayout& layout, const uint8_t* bytes) {
    // Every field has a fixed width, so only the byte order differs between clients. A u32, a u32,
    // a u64 aligned to 8, then two more u32s give offsets 0, 4, 8, 16 and 20.
    RecordReader in(layout, bytes, sizeof(emu::RequestHeader));
    emu::RequestHeader header;
    header.operation = in.u32();
    header.flags = in.u32();
    header.argument = in.u64();
    header.length = in.u32();
    header.reserved = in.u32();
    return header;
}

std::string replyHeaderBytes(const ClientLayout& layout, const emu::ReplyHeader& header) {
    RecordWriter out(layout);
    out.u32(static_cast<uint32_t>(header.result));
    out.u32(static_cast<uint32_t>(header.error));
    out.u32(header.length);
    out.u32(header.reserved);
    return out.finish();
}

} // namespace emulator
