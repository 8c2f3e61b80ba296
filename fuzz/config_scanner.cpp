// The configuration scanner on each of its three inputs: the GUI host's configuration file, the
// daemon's configuration file and a web-interface reply, one after another as the daemon's
// callers use it, each ending with the end-of-input token for good. Every token must be one the
// scanner is defined to give.
//
// Input: segments, each a kind byte (0 the GUI host's file, 1 the daemon's file, 2 a reply), a
// length and the text.

#include "daemon_state.h"
#include "fuzz_input.h"
#include "memory_file.h"

#include "config/scanner.h"
#include "config/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool known(int token) {
    return token >= TokenVerbose && token <= TokenUnknownKey;
}

void scanToEnd() {
    int token;
    while ((token = nextToken()) != TokenEnd)
        if (!known(token) || !tokenText)
            __builtin_trap();
    if (nextToken() != TokenEnd || lineNumber != 1)
        __builtin_trap(); // the end stays the end, and the next input counts from line 1
}

void scanFile(fuzzing::MemoryFile& file, int which, const std::vector<uint8_t>& text) {
    file.fill(text.data(), text.size());
    FILE* stream = std::fopen(file.path(), "r");
    if (!stream)
        std::abort();
    startFile(stream, which);
    scanToEnd();
    std::fclose(stream);
}

void scanWebReply(const std::vector<uint8_t>& text) {
    // As received: the bytes and the two NUL bytes the scanner needs after them.
    std::unique_ptr<char[]> reply(new char[text.size() + 2]);
    std::copy(text.begin(), text.end(), reply.get());
    reply[text.size()] = reply[text.size() + 1] = '\0';
    scanReply(reply.get());
    scanToEnd();
    scanReply(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::MemoryFile file;
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    lockSettings(1);
    while (!in.empty()) {
        size_t kind = in.pick(3);
        std::vector<uint8_t> text = in.take(in.word());
        if (kind == 2)
            scanWebReply(text);
        else
            scanFile(file, static_cast<int>(kind), text);
    }
    lockSettings(0);
    return 0;
}
