/*
 * Builds programme map section bytes by hand for tests. Descriptors are encoded as a tag, a
 * one-byte length and a body. PmtSection collects header fields and an elementary-stream loop
 * through chained setters, and bytes() lays them out with a computed section length and a trailing
 * CRC.
 */
#include "support/pmt_sections.h"

#include "transport/transport_stream.h"

namespace testing_support {

Bytes descriptor(int tag, const Bytes& body) {
    // The body length is stored in a single byte.
    Bytes out{static_cast<uint8_t>(tag), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes teletextDescriptor(const std::vector<TeletextPage>& pages) {
    Bytes body;
    for (const TeletextPage& p : pages) {
        // Only the first three bytes of the language are used, so the string needs at least three
        // characters.
        body.insert(body.end(), p.language.begin(), p.language.begin() + 3);
        // The type goes in the high five bits and the magazine in the low three: type 2 with
        // magazine 1 gives 0x11.
        body.push_back(static_cast<uint8_t>(p.type << 3 | p.magazine));
        body.push_back(static_cast<uint8_t>(p.page));
    }
    return descriptor(0x56, body);
}

Bytes languageDescriptor(const std::vector<std::string>& languages) {
    Bytes body;
    for (const std::string& l : languages) {
        body.insert(body.end(), l.begin(), l.begin() + 3);
        // Each language is followed by an audio-type byte of 0.
        body.push_back(0);
    }
    return descriptor(0x0A, body);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

PmtSection& PmtSection::version(int v) {
    versionNumber = v;
    return *this;
}

PmtSection& PmtSection::programme(int number) {
    programNumber = number;
    return *this;
}

PmtSection& PmtSection::pcrPid(int pid) {
    clockPid = pid;
    return *this;
}

PmtSection& PmtSection::programInfo(const Bytes& descriptors) {
    programDescriptors = descriptors;
    return *this;
}

PmtSection& PmtSection::stream(int streamType, int pid, const Bytes& descriptors) {
    size_t n = descriptors.size();
    // The PID and descriptor length are split into high and low bytes under reserved bits: PID
    // 0x42C gives 0xE4, 0x2C.
    Bytes head{static_cast<uint8_t>(streamType), static_cast<uint8_t>(0xE0 | pid >> 8),
               static_cast<uint8_t>(pid), static_cast<uint8_t>(0xF0 | n >> 8),
               static_cast<uint8_t>(n)};
    loop.insert(loop.end(), head.begin(), head.end());
    loop.insert(loop.end(), descriptors.begin(), descriptors.end());
    return *this;
}

PmtSection& PmtSection::rawLoop(const Bytes& bytes) {
    loop.insert(loop.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes PmtSection::bytes() const {
    // The section length counts from after its own field: 9 header bytes, the descriptors, the
    // loop and the 4-byte CRC. An empty section gives 13.
    size_t sectionLength = 9 + programDescriptors.size() + loop.size() + 4;
    size_t pil = programDescriptors.size();
    Bytes out{0x02,
              static_cast<uint8_t>(0xB0 | sectionLength >> 8),
              static_cast<uint8_t>(sectionLength),
              static_cast<uint8_t>(programNumber >> 8),
              static_cast<uint8_t>(programNumber),
              static_cast<uint8_t>(0xC1 | versionNumber << 1),
              0x00,
              0x00,
              static_cast<uint8_t>(0xE0 | clockPid >> 8),
              static_cast<uint8_t>(clockPid),
              static_cast<uint8_t>(0xF0 | pil >> 8),
              static_cast<uint8_t>(pil)};
    out.insert(out.end(), programDescriptors.begin(), programDescriptors.end());
    out.insert(out.end(), loop.begin(), loop.end());
    // The CRC covers every byte before it and is appended most significant byte first.
    uint32_t crc = ts::crc32(out.data(), out.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(crc >> shift));
    return out;
}

} // namespace testing_support
