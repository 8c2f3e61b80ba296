// The emulator's web interface on the requests of a client, as they arrive in pieces: the end of
// the request head, the request line, the authorization header, the paths it serves. Every
// reply is a whole HTTP reply without "#", which the daemon's scanner would take for the start
// of a comment and then miss the PMT id.
//
// Input: whether a credential is asked for and the PMT PID the receiver shows (0xFFFF: none),
// then the client's bytes in pieces, each behind its length.

#include "fuzz_input.h"

#include "emulator/event_log.h"
#include "emulator/web_server.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = std::fopen("/dev/null", "w");
    emulator::eventLog.open(quiet);
    fuzzing::FuzzInput in(data, size);
    uint8_t flags = in.byte();
    uint16_t shown = in.word();
    int pmtPid = shown == 0xFFFF ? -1 : shown;
    emulator::EventLoop loop;
    emulator::WebServer server(loop, [pmtPid] { return pmtPid; });
    if (flags & 1)
        server.requireAuthorization("sljm:lqatobpj");

    std::string received;
    while (!in.empty()) {
        std::vector<uint8_t> piece = in.take(in.word() % 4096);
        received.append(piece.begin(), piece.end());
        std::string reply = server.replyFor(received);
        if (reply.empty())
            continue;
        if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.find('#') != std::string::npos)
            __builtin_trap();
        received.clear(); // the connection is answered and closed; the next one starts afresh
    }
    return 0;
}
