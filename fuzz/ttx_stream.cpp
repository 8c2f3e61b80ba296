// The offline tool's reading of a transport stream of any content, as it runs: packets found in
// bytes read in large pieces (lost sync, garbage, bytes that are no stream), the programme
// tables, the choice of a subtitle page, the PES packets of its PID gathered for the page
// decoder, the page drawn by the daemon's renderer, the subtitles timed and written; or the
// census of the pages a stream offers. Subtitles come in time order, none ending before it
// starts.
//
// Input: the choices (bits 0-1: the first subtitle page, "fra", "deu" or page 0x889 of PID
// 0x42c; bit 2: every data unit; bit 3: pictures; bit 4: the census instead), the colour index,
// then the stream.

#include "daemon_state.h"
#include "fuzz_input.h"
#include "memory_file.h"

#include "page_census.h"
#include "stream_input.h"
#include "teletext_extractor.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Order {
    int64_t lastStart = 0;
};

void checkSubtitle(void* context, const Subtitle& subtitle) {
    auto* order = static_cast<Order*>(context);
    if (subtitle.start < order->lastStart || subtitle.end < subtitle.start)
        __builtin_trap();
    order->lastStart = subtitle.start;
}

ExtractOptions optionsFrom(uint8_t choices, uint8_t colour) {
    ExtractOptions options;
    switch (choices & 3) {
    case 1:
        options.language = "fra";
        break;
    case 2:
        options.language = "deu";
        break;
    case 3:
        options.page = 0x889;
        options.pid = 0x42C;
        break;
    default:
        break;
    }
    options.allUnits = choices & 4;
    options.pictures = choices & 8;
    options.colourIndex = colour % 10;
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::MemoryFile file;
    static FILE* nowhere = std::fopen("/dev/null", "w");
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    uint8_t choices = in.byte();
    uint8_t colour = in.byte();
    std::vector<uint8_t> stream = in.rest();
    file.fill(stream.data(), stream.size());
    int fd = open(file.path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();

    StreamInput input;
    if (choices & 16) {
        PageCensus census;
        if (input.read(fd, [&census](const uint8_t* p) { census.take(p); }) == StreamEnd::Whole) {
            census.finish();
            census.print(nowhere);
        }
    } else {
        Order order;
        TeletextExtractor extractor(optionsFrom(choices, colour),
                                    SubtitleSink(checkSubtitle, &order));
        if (input.read(fd, [&extractor](const uint8_t* p) { extractor.take(p); }) ==
            StreamEnd::Whole) {
            std::string why;
            extractor.finish(why);
        }
    }
    close(fd);
    return 0;
}
