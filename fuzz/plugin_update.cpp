// The plug-in's version query: the request it formats from texts of any content (the box's
// identification, the configured languages), and the answer it finds in what the update server
// sends back, received from a socket until the answer is there or the server closes.
//
// Input: the lengths of the host name, the referer and the agent, those texts, then the reply.

#include "fuzz_input.h"

#include "plugin/update_query.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string text(fuzzing::FuzzInput& in, size_t length) {
    std::vector<uint8_t> bytes = in.take(length);
    std::string s(bytes.begin(), bytes.end());
    return s.substr(0, s.find('\0'));
}

size_t count(const std::string& haystack, const char* needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

void checkRequest(const std::string& host, const std::string& referer, const std::string& agent) {
    char buffer[queryBufferSize];
    size_t length =
        format_query(buffer, sizeof buffer, host.c_str(), referer.c_str(), agent.c_str());
    std::string request(buffer, length);
    // The request line, three headers, the empty line: no text can start a line of its own.
    if (length >= sizeof buffer || request.size() < 4 ||
        request.compare(request.size() - 4, 4, "\r\n\r\n") != 0 || count(request, "\n") != 5)
        __builtin_trap();
}

void checkAnswer(const std::vector<uint8_t>& reply) {
    std::unique_ptr<char[]> exact(new char[reply.size()]);
    std::copy(reply.begin(), reply.end(), exact.get());
    size_t length = 0;
    const char* answer = find_answer(exact.get(), reply.size(), &length);
    if (answer && (answer < exact.get() || answer + length >= exact.get() + reply.size() ||
                   std::memcmp(answer, "Late", 4) != 0 || answer[length] != '!'))
        __builtin_trap();
}

// The reply as the server sends it, then closes; the plug-in reads until it has the answer.
void receive(const std::vector<uint8_t>& reply) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    size_t size = std::min<size_t>(reply.size(), 65536);
    if (size > 0 && send(ends[1], reply.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        std::abort();
    close(ends[1]);
    std::free(receive_answer(ends[0], 10000));
    close(ends[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzInput in(data, size);
    size_t hostLength = in.byte(), refererLength = in.word(), agentLength = in.word();
    std::string host = text(in, hostLength);
    std::string referer = text(in, refererLength);
    std::string agent = text(in, agentLength);
    checkRequest(host, referer, agent);
    std::vector<uint8_t> reply = in.rest();
    checkAnswer(reply);
    receive(reply);
    return 0;
}
