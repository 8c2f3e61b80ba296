// quilp_ttx: the teletext subtitles of a transport stream as SRT, WebVTT or timed text, and as
// pictures, through the daemon's own page decoder, character mapping and renderer. See
// ttxUsage().

#include "config/settings.h"
#include "output_file.h"
#include "page_census.h"
#include "platform/standard_streams.h"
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

// Prints the message with the tool's name on standard error and returns 1, so each caller can hand
// the result straight back as its exit status.
int fail(const std::string& message) {
    std::fprintf(stderr, "quilp_ttx: %s\n", message.c_str());
    return 1;
}

// Each needed stream is checked before anything is opened.
int checkStandardDescriptors(bool readsInput, bool writesOutput) {
    // Only the streams this run will use are checked: standard input when no file is given,
    // standard output when no --output is given.
    if (readsInput && !platform::standardStreamOpen(STDIN_FILENO))
        return fail("standard input is closed: give a file, or open it");
    if (writesOutput && !platform::standardStreamOpen(STDOUT_FILENO))
        return fail("standard output is closed: give --output FILE, or open it");
    // The helper prints nothing of its own here, so a failure of it gives exit status 1 without a
    // message from this function.
    return platform::holdClosedStandardStreams() ? 0 : 1;
}

// Reads the whole stream into take; 0, or 1 after saying what went wrong.
template <typename Take> int readStream(int fd, const std::string& name, Take take) {
    StreamInput input;
    // A StreamEnd outside these three cases falls through the switch to the final return 1.
    switch (input.read(fd, take)) {
    case StreamEnd::Whole:
        return 0;
    case StreamEnd::ReadError:
        return fail("cannot read " + name + ": " + std::strerror(errno));
    case StreamEnd::NotTransportStream:
        // bytesRead tells an empty input apart from one that is not a transport stream.
        return fail(name + (input.bytesRead() == 0 ? " is empty" : " is not a transport stream"));
    }
    return 1;
}

int listPages(int fd, const std::string& name, FILE* out) {
    PageCensus census;
    // A nonzero status from readStream is returned unchanged; the census is finished and printed
    // only after the whole stream was read.
    if (int status = readStream(fd, name, [&census](const uint8_t* p) { census.take(p); }))
        return status;
    census.finish();
    census.print(out);
    return 0;
}

// The folder for pictures: made when missing (and then removed again by a failed run).
int preparePictureFolder(const std::string& folder, bool& made) {
    // Cleared first, so that on any early return the caller never removes a folder this run did
    // not make.
    made = false;
    if (folder.empty())
        return 0;
    struct stat status;
    // An existing path is used only when it is a folder, and it is then left in place even if the
    // run fails.
    if (stat(folder.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : fail("cannot use " + folder + " for pictures: it is not a folder");
    if (mkdir(folder.c_str(), 0777) != 0)
        return fail("cannot make " + folder + ": " + std::strerror(errno));
    made = true;
    return 0;
}

int extractSubtitles(int fd, const std::string& name, const TtxOptions& options, FILE* out) {
    bool madeFolder;
    if (int status = preparePictureFolder(options.pictureFolder, madeFolder))
        return status;
    // The writer is declared before the extractor that holds its sink, so the extractor is
    // destroyed first.
    SubtitleWriter writer(out, options.format, options.pictureFolder);
    TeletextExtractor extractor(options.extract, writer.sink());
    int status = readStream(fd, name, [&extractor](const uint8_t* p) { extractor.take(p); });
    std::string why;
    // finish runs only when the whole stream was read; after a read error the extractor is never
    // finished.
    if (status == 0 && extractor.finish(why) != 0)
        status = fail(why);
    if (status == 0 && !writer.failure().empty())
        status = fail("cannot write a picture: " + writer.failure());
    // Notes are printed even when the run fails.
    for (const std::string& note : extractor.notes())
        std::fprintf(stderr, "quilp_ttx: %s\n", note.c_str());
    if (status != 0) {
        writer.removePictures();
        if (madeFolder)
            rmdir(options.pictureFolder.c_str());
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    TtxOptions options;
    std::string error;
    if (parseTtxOptions(argc, argv, options, error) != 0) {
        std::fprintf(stderr, "quilp_ttx: %s\n%s", error.c_str(), ttxUsage());
        return 2;
    }
    // Help is answered before any stream is checked, so it works even with closed standard
    // streams.
    if (options.help) {
        std::fputs(ttxUsage(), stdout);
        return 0;
    }
    bool fromStandardInput = options.input.empty() || options.input == "-";
    if (int status = checkStandardDescriptors(fromStandardInput, options.output.empty()))
        return status;
    // The daemon's trace, on standard error: level 0 unless asked for more.
    settings.traceLevel = options.verbose ? 3 : 0;
    tracer.setSink(SinkStderr);

    std::string name = fromStandardInput ? "standard input" : options.input;
    int fd = fromStandardInput ? STDIN_FILENO : open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open " + name + ": " + std::strerror(errno));
    OutputFile output;
    int status = output.open(options.output, error) ? 0 : fail(error);
    if (status == 0)
        status = options.list ? listPages(fd, name, output.stream())
                              : extractSubtitles(fd, name, options, output.stream());
    // The output is committed only when everything before it succeeded.
    if (status == 0 && !output.commit(error))
        status = fail(error);
    if (!fromStandardInput)
        close(fd);
    return status;
}
