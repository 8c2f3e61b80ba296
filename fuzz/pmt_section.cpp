// The PMT watch's reading of programme map sections: the section header, the elementary-stream
// loop, the teletext and ISO 639 language descriptors, the version rule and the take-over of a
// changed summary. Each section lies in an allocation of exactly its size. Whatever the bytes,
// the published summary keeps its lists within their eight entries and its codes terminated.
//
// Input: a flags byte (bit 0: the page repair of "fra_error:"), then sections, each behind the
// PMT PID the web interface reports for it (13 bits; above them: keep the last one) and its
// length.

#include "daemon_state.h"
#include "fuzz_input.h"

#include "config/settings.h"
#include "service/pmt_watch.h"

#include <cstring>
#include <memory>

namespace {

bool terminated(const char (&code)[8]) {
    return std::memchr(code, '\0', sizeof code) != nullptr;
}

void checkSummary(const PmtInfo& info) {
    if (info.audioCount < 0 || info.audioCount > maxAudioEntries || info.subtitleCount < 0 ||
        info.subtitleCount > maxSubtitleEntries)
        __builtin_trap();
    for (int i = 0; i < info.audioCount; ++i)
        if (!terminated(info.audio[i].language))
            __builtin_trap();
    for (int i = 0; i < info.subtitleCount; ++i) {
        const SubtitleEntry& s = info.subtitles[i];
        if (!terminated(s.language) || s.magazine < 1 || s.magazine > 8 ||
            s.page >> 8 != s.magazine)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    settings.fraError = in.byte() & 1;
    settings.audioChange = 0; // choosing the audio would send a request

    PmtWatch watch;
    while (!in.empty()) {
        uint16_t reported = in.word();
        if (reported <= 0x1FFF) {
            if (reported != watch.client.pmtPid)
                watch.pmtVersion = -1; // as a cycle does after a new PMT PID
            watch.client.pmtPid = reported;
        }
        size_t length = in.word() % (PmtWatch::sectionBufferSize + 1);
        std::vector<uint8_t> bytes = in.take(length);
        std::unique_ptr<uint8_t[]> section(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), section.get());
        if (watch.client.pmtPid >= 0 &&
            watch.acceptSection(section.get(), static_cast<int>(bytes.size())))
            watch.takeOverWork();
        checkSummary(*watch.currentInfo());
    }
    return 0;
}
