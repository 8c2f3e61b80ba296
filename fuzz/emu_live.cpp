// The live page's server on whatever a client on this machine sends it: the request line, the
// headers it looks at (Host, Origin, a body), a control's query string, and the connection itself
// as the client sends in pieces, half-closes or goes away, an event stream included. Every answer
// is one whole HTTP reply with a status the server gives, or the event stream; a request runs
// nothing but the one control it names, well-formed.
//
// Input: a flags byte (bit 0: the commands fail; bit 1: the client half-closes after its last
// piece; bit 2: it goes away after its last piece without reading), then the client's bytes in
// pieces, each behind its length. "@HOST@" stands for the server's own address, which the input
// cannot know.

#include "fuzz_input.h"
#include "temporary_root.h"

#include "emulator/commands.h"
#include "emulator/event_log.h"
#include "emulator/live_server.h"
#include "emulator/screen.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct World {
    fuzzing::TemporaryRoot root{{"/tmp", "/var/tuxbox/plugins"}};
    emulator::Screen screen;
    World() {
        std::string error;
        if (!screen.create((root / "/tmp/framebuffer").string(), error))
            std::abort();
    }
};

// What a control may run: one of the five commands, one parameter at most.
bool allowedCommand(const std::vector<std::string>& words) {
    static const char* const names[] = {"key", "zap", "menu", "plugin", "status"};
    for (const char* name : names)
        if (words[0] == name)
            return words.size() <= (words[0] == "status" ? 1u : 2u);
    return false;
}

int replyStatus(const std::string& answer) {
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12)
        return -1;
    return std::atoi(answer.substr(9, 3).c_str());
}

// A reply that the server has closed after: its body is exactly as long as it says.
bool wholeReply(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    size_t length = answer.find("\r\nContent-Length: ");
    if (end == std::string::npos || length == std::string::npos || length > end)
        return false;
    return std::strtoul(answer.c_str() + length + 18, nullptr, 10) == answer.size() - end - 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = std::fopen("/dev/null", "w");
    static World world;
    emulator::eventLog.open(quiet);
    fuzzing::FuzzInput in(data, size);
    uint8_t flags = in.byte();

    emulator::EventLoop loop;
    emulator::Commands commands(
        loop,
        [flags](const std::vector<std::string>& words) -> std::string {
            if (!allowedCommand(words))
                __builtin_trap();
            return flags & 1 ? "refused" : "";
        },
        [] { return false; }, emulator::Clock::now());
    emulator::LiveServer server(loop, world.screen, commands);
    emulator::LiveServer::Receiver receiver;
    receiver.root = (world.root / "").string();
    receiver.state = [] { return emulator::LiveServer::State{1, 2, 0xA0, 0}; };
    receiver.statusReport = [] { return std::string("report\n"); };
    std::string error;
    if (!server.start(0, QUILP_LIVE_DIR, receiver, error))
        std::abort();
    std::string self = "127.0.0.1:" + std::to_string(server.port());

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    server.adopt(ends[0]);
    int client = ends[1];
    std::string answer;
    bool closedByServer = false;
    auto pump = [&] {
        for (int turn = 0; turn < 3; ++turn) {
            emulator::TimePoint now = emulator::Clock::now();
            commands.tick(now);
            server.tick(now);
            loop.wakeBy(now);
            loop.turn();
        }
        char buffer[65536];
        for (ssize_t n; !closedByServer && (n = read(client, buffer, sizeof buffer)) != 0;) {
            if (n < 0)
                return;
            answer.append(buffer, static_cast<size_t>(n));
        }
        closedByServer = true;
    };

    while (!in.empty() && !closedByServer) {
        std::vector<uint8_t> piece = in.take(in.word() % 4096);
        std::string bytes(piece.begin(), piece.end());
        for (size_t at; (at = bytes.find("@HOST@")) != std::string::npos;)
            bytes.replace(at, 6, self);
        for (size_t sent = 0; sent < bytes.size() && !closedByServer;) {
            ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0)
                break;
            sent += static_cast<size_t>(n);
            pump();
        }
        pump();
    }
    if (flags & 4) {
        close(client);
        client = -1;
        pump();
    } else {
        if (flags & 2)
            shutdown(client, SHUT_WR);
        pump();
        close(client);
    }

    if (!answer.empty()) {
        int status = replyStatus(answer);
        bool stream = answer.find("\r\nContent-Type: text/event-stream\r\n") != std::string::npos;
        if (status != 200 && status != 400 && status != 403 && status != 404 && status != 405 &&
            status != 409)
            __builtin_trap();
        if (!stream && closedByServer && !wholeReply(answer))
            __builtin_trap();
    }
    return 0;
}
