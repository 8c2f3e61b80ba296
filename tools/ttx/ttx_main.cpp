// quilp_ttx: the teletext subtitles of a transport stream as SRT or timed text, and as pictures,
// through the daemon's own page decoder, character mapping and renderer. See ttxUsage().

#include "config/settings.h"
#include "page_census.h"
#include "stream_input.h"
#include "teletext_extractor.h"
#include "trace/tracer.h"
#include "ttx_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "quilp_ttx: %s\n", message.c_str());
    return 1;
}

// Reads the whole stream into take; 0, or 1 after saying what went wrong.
template <typename Take> int readStream(int fd, const std::string& name, Take take) {
    StreamInput input;
    switch (input.read(fd, take)) {
    case StreamEnd::Whole:
        return 0;
    case StreamEnd::ReadError:
        return fail("cannot read " + name + ": " + std::strerror(errno));
    case StreamEnd::NotTransportStream:
        return fail(name + (input.bytesRead() == 0 ? " is empty" : " is not a transport stream"));
    }
    return 1;
}

int listPages(int fd, const std::string& name, FILE* out) {
    PageCensus census;
    if (int status = readStream(fd, name, [&census](const uint8_t* p) { census.take(p); }))
        return status;
    census.finish();
    census.print(out);
    return 0;
}

int extractSubtitles(int fd, const std::string& name, const TtxOptions& options, FILE* out) {
    if (!options.pictureFolder.empty() && mkdir(options.pictureFolder.c_str(), 0777) != 0 &&
        errno != EEXIST)
        return fail("cannot make " + options.pictureFolder + ": " + std::strerror(errno));
    SubtitleWriter writer(out, options.format, options.pictureFolder);
    TeletextExtractor extractor(options.extract, writer.sink());
    if (int status = readStream(fd, name, [&extractor](const uint8_t* p) { extractor.take(p); }))
        return status;
    std::string why;
    if (extractor.finish(why) != 0)
        return fail(why);
    if (!writer.failure().empty())
        return fail("cannot write a picture: " + writer.failure());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TtxOptions options;
    std::string error;
    if (parseTtxOptions(argc, argv, options, error) != 0) {
        std::fprintf(stderr, "quilp_ttx: %s\n%s", error.c_str(), ttxUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(ttxUsage(), stdout);
        return 0;
    }
    // The daemon's trace, on standard error: level 0 unless asked for more.
    settings.traceLevel = options.verbose ? 3 : 0;
    tracer.setSink(SinkStderr);

    bool fromStandardInput = options.input.empty() || options.input == "-";
    std::string name = fromStandardInput ? "standard input" : options.input;
    int fd = fromStandardInput ? STDIN_FILENO : open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open " + name + ": " + std::strerror(errno));
    FILE* out = options.output.empty() ? stdout : std::fopen(options.output.c_str(), "w");
    if (!out)
        return fail("cannot write " + options.output + ": " + std::strerror(errno));

    int status = options.list ? listPages(fd, name, out) : extractSubtitles(fd, name, options, out);
    if ((std::fflush(out) != 0 || std::ferror(out)) && status == 0)
        status = fail("cannot write " + (options.output.empty() ? "the output" : options.output));
    if (out != stdout)
        std::fclose(out);
    if (!fromStandardInput)
        close(fd);
    return status;
}
