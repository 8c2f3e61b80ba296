// The teletext PES stream as the decoding session reads it from the demultiplexer: the packet
// start found again after garbage, long packets read in two parts, the time stamp, and the walk
// over the data units. Every unit handed on must lie within the bytes of its packet; the page
// decoder gets it as an allocation of exactly its length.
//
// Input: a flags byte (bit 0: a French session, bit 1: "fra_error:" admits units of id 2),
// the wanted magazine and page byte, then the stream as the PES filter delivers it.

#include "daemon_state.h"
#include "fuzz_input.h"

#include "config/settings.h"
#include "display/renderer.h"
#include "platform/demux.h"
#include "stream/pes_reader.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const PesReader* reading = nullptr; // the handler has no context of its own
int packetBytes = 0;

void checkedUnit(PageDecoderState& decoder, const uint8_t* unit, int length) {
    const uint8_t* packet = reading->pesBuffer;
    if (length < 0 || unit < packet || unit + length > packet + packetBytes)
        __builtin_trap(); // a unit outside the packet that was read
    std::unique_ptr<uint8_t[]> exact(new uint8_t[static_cast<size_t>(length)]);
    std::copy(unit, unit + length, exact.get());
    decodeDataUnit(decoder, exact.get(), length);
}

// The stream in a pipe whose writer stays open: the reader gets exactly these bytes, then a
// read that would block, which ends the session because its stop flag is already up.
int streamOf(const std::vector<uint8_t>& bytes, int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0)
        std::abort();
    // A pipe holds 64 KiB unless asked for more, which costs a megabyte of kernel memory.
    int capacity = bytes.size() > 65536 ? fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) : 65536;
    size_t size = std::min(bytes.size(), static_cast<size_t>(capacity > 0 ? capacity : 65536));
    if (size > 0 && write(ends[1], bytes.data(), size) != static_cast<ssize_t>(size))
        std::abort();
    std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    return platform::demuxOpen(path.c_str(), O_RDONLY | O_NONBLOCK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The pipe is reached by its own path, not inside a receiver root.
    static const int unrooted = unsetenv("QUILP_ROOT");
    (void)unrooted;
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    uint8_t flags = in.byte();
    Settings options;
    options.fraError = flags & 2;

    // The decoder's commands are carried out at once and draw nothing.
    Renderer screen(options, nullptr, 0, 0, ScreenObserver{});
    PageDecoderState decoder({screen, options});
    decoder.magazine = 1 + static_cast<int>(in.pick(8));
    decoder.page = decoder.magazine << 8 | in.byte();
    auto reader = std::make_unique<PesReader>(decoder, checkedUnit);
    reader->ordinaryUnitsOnFraError = flags & 1;
    reader->stopFlag = 1;

    int ends[2];
    reader->textFd = streamOf(in.rest(), ends);
    if (reader->textFd < 0)
        std::abort();
    reading = reader.get();
    for (;;) {
        int n = reader->readPacket();
        if (n < 0)
            break;
        if (n > PesReader::bufferSize)
            __builtin_trap(); // more than the packet buffer holds
        packetBytes = n;
        if (n > 0)
            reader->decodePacket(n);
    }
    platform::demuxClose(reader->textFd);
    close(ends[0]);
    close(ends[1]);
    return 0;
}
