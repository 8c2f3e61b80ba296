/*
 * Builds the version request and reads the reply. update_server_address picks host and port,
 * format_query writes a request that always fits its buffer, and receive_answer reads a connected
 * socket until find_answer sees a "Late" followed by "!". The answer is returned as a heap copy
 * that the caller frees.
 */
#include "plugin/update_query.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {

const char* const builtInServer = "update.quilp-text.org";
constexpr int httpPort = 80;

// A copy of text without its control bytes; the caller frees it.
char* withoutControlBytes(const char* text) {
    // A null text counts as empty; bytes below 32 and 127 are dropped, and the rest are shifted
    // down in place.
    char* copy = strdup(text ? text : "");
    char* kept = copy;
    for (const char* c = copy; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte >= 32 && byte != 127)
            *kept++ = *c;
    }
    *kept = '\0';
    return copy;
}

// The request line, the three headers and the empty line; the texts cut to the lengths given.
int formatRequest(char* buffer, size_t size, const char* host, size_t refererLength,
                  const char* referer, size_t agentLength, const char* agent) {
    return std::snprintf(buffer, size, "GET %s %s%sHost: %s%sReferer: %.*s%sUser-Agent: %.*s%s%s",
                         "/quilp_text.php", "HTTP/1.1", "\r\n", host, "\r\n",
                         static_cast<int>(refererLength), referer, "\r\n",
                         static_cast<int>(agentLength), agent, "\r\n", "\r\n");
}

} // namespace

void update_server_address(UpdateServerAddress& address) {
    const char* chosen = std::getenv("QUILP_UPDATE_SERVER");
    if (!chosen || !*chosen)
        chosen = builtInServer;
    std::snprintf(address.host, sizeof address.host, "%s", chosen);
    address.port = httpPort;
    char* colon = std::strrchr(address.host, ':');
    if (!colon)
        return;
    char* end = nullptr;
    long port = std::strtol(colon + 1, &end, 10);
    // Only digits up to the end, in 1 to 65535, make a port: "HOST:8080" gives host "HOST" and
    // port 8080, while "HOST:" or "HOST:x" stays whole with port 80.
    if (colon[1] != '\0' && *end == '\0' && port > 0 && port <= 65535) {
        *colon = '\0';
        address.port = static_cast<int>(port);
    }
}

size_t format_query(char* buffer, size_t size, const char* host, const char* referer,
                    const char* agent) {
    char* cleanHost = withoutControlBytes(host);
    char* cleanReferer = withoutControlBytes(referer);
    char* cleanAgent = withoutControlBytes(agent);
    // The length with an empty referer and agent is the fixed part; whatever is left of the
    // buffer, less its terminating byte, is shared between them.
    int fixed = formatRequest(nullptr, 0, cleanHost, 0, "", 0, "");
    size_t room = size > static_cast<size_t>(fixed) ? size - 1 - static_cast<size_t>(fixed) : 0;
    // Example: size 8192 and a fixed part of 100 leave room 8091; the agent gets at most 4045
    // bytes, and the referer at least 4046.
    size_t agentLength = std::min(std::strlen(cleanAgent), room / 2);
    size_t refererLength = std::min(std::strlen(cleanReferer), room - agentLength);
    int length = formatRequest(buffer, size, cleanHost, refererLength, cleanReferer, agentLength,
                               cleanAgent);
    std::free(cleanHost);
    std::free(cleanReferer);
    std::free(cleanAgent);
    // snprintf reports the untruncated length, so the result is capped to what the buffer holds.
    return length < 0 ? 0 : std::min(static_cast<size_t>(length), size > 0 ? size - 1 : 0);
}

const char* find_answer(const char* data, size_t length, size_t* answerLength) {
    const char* late = static_cast<const char*>(memmem(data, length, "Late", 4));
    if (!late)
        return nullptr;
    // The "!" is searched for only after the "Late", and the answer leaves it out: "xLate 1!"
    // gives "Late 1", length 6.
    const char* bang = static_cast<const char*>(std::memchr(late, '!', data + length - late));
    if (!bang)
        return nullptr;
    *answerLength = static_cast<size_t>(bang - late);
    return late;
}

char* receive_answer(int socket, int budgetMs) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    char buffer[queryBufferSize];
    size_t received = 0;
    // One byte stays spare; each pass searches everything received so far, so an answer split over
    // reads is still found.
    while (received < sizeof buffer - 1) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return nullptr;
        struct pollfd wait = {socket, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue; // a signal to the host is no reason to give up
        if (ready <= 0)
            return nullptr;
        // poll reported data, so this read need not wait; EAGAIN just goes back to poll.
        ssize_t n = recv(socket, buffer + received, sizeof buffer - 1 - received, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return nullptr; // closed, or broken: no answer is coming
        received += static_cast<size_t>(n);
        size_t length = 0;
        if (const char* answer = find_answer(buffer, received, &length))
            return strndup(answer, length);
    }
    return nullptr; // full, and no answer in it
}
