#pragma once
// Hand-built programme map sections for tests: a header, streams with their descriptors, and a
// valid CRC, so that each test shows only the bytes that matter to it.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

struct TeletextPage {
    std::string language; // three bytes
    int type;
    int magazine; // as coded, 0..7
    int page;     // the page byte
};

// A teletext descriptor (tag 0x56) with one 5-byte entry per page.
Bytes teletextDescriptor(const std::vector<TeletextPage>& pages);
// An ISO 639 language descriptor (tag 0x0A) with one or two languages, audio type 0 each.
Bytes languageDescriptor(const std::vector<std::string>& languages);
// Any descriptor with a given body.
Bytes descriptor(int tag, const Bytes& body);
Bytes concat(std::initializer_list<Bytes> parts);

class PmtSection {
  public:
    PmtSection& version(int v);
    PmtSection& programme(int number);
    PmtSection& pcrPid(int pid);
    PmtSection& programInfo(const Bytes& descriptors);
    PmtSection& stream(int streamType, int pid, const Bytes& descriptors);
    // The raw bytes of an elementary-stream loop, for entries no well-formed stream gives.
    PmtSection& rawLoop(const Bytes& bytes);
    // table_id to CRC.
    Bytes bytes() const;

  private:
    int versionNumber = 0;
    int programNumber = 4006;
    int clockPid = 0xA0;
    Bytes programDescriptors;
    Bytes loop;
};

} // namespace testing_support
