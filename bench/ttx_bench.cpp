// Throughput of quilp_ttx's decoding path on the French recording repeated to about 75 MB, read
// from memory and from a file: MB/s (10^6 bytes) and transport packets per second of processor
// time, which a busy machine disturbs less than the wall-clock time printed beside it, with the
// subtitles written as SRT to /dev/null.

#include "config/settings.h"
#include "stream_input.h"
#include "subtitle_writer.h"
#include "teletext_extractor.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The recording is repeated in whole copies only, so the total stays at or below 75,000,000 bytes
// and never goes past it.
constexpr size_t targetSize = 75'000'000;

// Built once, on the first call: whole copies of the recording are appended while the next one
// still fits. A 3,000,000-byte file gives 25 copies, exactly 75,000,000 bytes.
const std::vector<uint8_t>& repeatedRecording() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file(QUILP_DATA_DIR "/fr-teletext-889.ts", std::ios::binary);
        std::vector<uint8_t> one((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
        std::vector<uint8_t> many;
        // An unreadable or empty recording leaves one empty, and this test stops a loop that would
        // otherwise add nothing forever.
        while (!one.empty() && many.size() + one.size() <= targetSize)
            many.insert(many.end(), one.begin(), one.end());
        return many;
    }();
    return bytes;
}

// The same bytes in a file, for reading through the tool's own input path.
const std::string& repeatedRecordingFile() {
    // Written once, on the first call. mkstemp fills in the XXXXXX in name, so the returned path
    // is that of the new file. An empty path means the file could not be made or fully written.
    static const std::string path = [] {
        char name[] = "/tmp/quilp_ttx_bench_XXXXXX";
        int fd = mkstemp(name);
        const std::vector<uint8_t>& bytes = repeatedRecording();
        // A single write call is used, and anything short of the whole size counts as failure.
        bool written =
            fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0)
            close(fd);
        return written ? std::string(name) : std::string();
    }();
    return path;
}

// FromFile holds this as a function-local static, so its destructor runs at program exit. It
// removes the temporary file only when one was made.
struct RemoveFileAtExit {
    ~RemoveFileAtExit() {
        if (!repeatedRecordingFile().empty())
            unlink(repeatedRecordingFile().c_str());
    }
};

ExtractOptions french() {
    ExtractOptions options;
    options.language = "fra";
    return options;
}

// kIsIterationInvariantRate multiplies each per-iteration figure by the number of iterations and
// divides by the measured time, so both counters come out per second.
void report(benchmark::State& state, size_t bytes, size_t packets) {
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void FromMemory(benchmark::State& state) {
    // Tracing is turned off so that trace output does not add to the measured time.
    settings.traceLevel = 0;
    const std::vector<uint8_t>& bytes = repeatedRecording();
    FILE* out = std::fopen("/dev/null", "w");
    size_t packets = 0;
    for (auto _ : state) {
        // A fresh writer and extractor are made in each iteration, so each pass decodes the whole
        // buffer from the start. Building them is part of the timed work.
        SubtitleWriter writer(out, TextFormat::Srt, "");
        TeletextExtractor extractor(french(), writer.sink());
        ts::PacketSync sync;
        sync.scan(bytes.data(), bytes.size(), true,
                  [&extractor](const uint8_t* packet) { extractor.take(packet); });
        std::string why;
        // The run is marked failed when finish reports an error or when no subtitle was produced
        // at all.
        if (extractor.finish(why) != 0 || extractor.subtitles() == 0)
            state.SkipWithError(("nothing decoded: " + why).c_str());
        // Every pass scans the same bytes, so the last iteration's count stands for all of them.
        packets = sync.packetCount();
    }
    std::fclose(out);
    report(state, bytes.size(), packets);
}
BENCHMARK(FromMemory)->Unit(benchmark::kMillisecond);

void FromFile(benchmark::State& state) {
    static RemoveFileAtExit removeFile;
    settings.traceLevel = 0;
    const std::string& path = repeatedRecordingFile();
    FILE* out = std::fopen("/dev/null", "w");
    size_t packets = 0;
    for (auto _ : state) {
        // The file is reopened in each iteration so that reading starts at its beginning. A failed
        // open is only reported after the read, through SkipWithError.
        int fd = open(path.c_str(), O_RDONLY);
        SubtitleWriter writer(out, TextFormat::Srt, "");
        TeletextExtractor extractor(french(), writer.sink());
        StreamInput input;
        StreamEnd end =
            input.read(fd, [&extractor](const uint8_t* packet) { extractor.take(packet); });
        std::string why;
        if (fd < 0 || end != StreamEnd::Whole || extractor.finish(why) != 0)
            state.SkipWithError(("cannot read the file " + path + " " + why).c_str());
        packets = input.sync().packetCount();
        if (fd >= 0)
            close(fd);
    }
    std::fclose(out);
    // The file holds exactly the bytes of the in-memory buffer, so that size serves as the byte
    // count.
    report(state, repeatedRecording().size(), packets);
}
BENCHMARK(FromFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
