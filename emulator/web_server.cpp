/*
 * Runs a small HTTP server on the event loop. A watched listener accepts connections into a map
 * keyed by descriptor. readable gathers bytes until replyFor yields a reply, then the mode decides
 * whether to answer at once, later, never, or close the connection. tick sends delayed replies and
 * lets idle connections go. finish is the single exit, which unwatches, closes and erases a
 * connection. setMode closes and reopens the listener on the same port.
 */
#include "emulator/web_server.h"

#include "common/base64.h"
#include "emulator/event_log.h"
#include "emulator/printable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace emulator {

namespace {
// A connection that has not sent a whole request by then is let go.
constexpr auto idleLimit = std::chrono::seconds(30);
// A request head still unfinished at this many bytes gets a 400 instead of waiting for more.
constexpr size_t requestLimit = 8192;
} // namespace

std::string httpReply(const char* status, const std::string& body, const char* extraHeader,
                      const char* contentType) {
    // Content-Length is the body's byte count, and "Connection: close" tells the client to expect
    // no second reply.
    return std::string("HTTP/1.1 ") + status + "\r\n" + extraHeader +
           "Content-Type: " + contentType +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

WebServer::~WebServer() {
    for (auto& [fd, connection] : connections)
        close(fd);
    for (int fd : queueFillers)
        close(fd);
    if (listener >= 0)
        close(listener);
}

bool WebServer::start(int port, std::string& error) {
    return listenOn(port, error);
}

// Reads until the socket is drained. EAGAIN or EINTR means the client is still there (true). A
// zero-byte read (orderly close) or any other error means it is gone (false), even if bytes were
// appended first.
bool readClient(int fd, std::string* into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (into)
                into->append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        return false;
    }
}

int listenOnLoopback(int port, const char* what, int& boundPort, std::string& error, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR lets the same port be bound again soon after an earlier listener on it was
    // closed.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname reports the port actually bound, which matters when port 0 let the system
    // choose.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error =
            std::string(what) + " on port " + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

bool WebServer::listenOn(int port, std::string& error) {
    listener = listenOnLoopback(port, "web interface", boundPort, error);
    if (listener < 0)
        return false;
    // Each readiness of the listener accepts one connection.
    loop.watch(listener, POLLIN, [this](short) { accept(); });
    return true;
}

void WebServer::requireAuthorization(const std::string& credential) {
    // Stored already encoded, so a request's header text is compared directly.
    expectedAuthorization = credential.empty() ? "" : encodeBase64(credential);
}

void WebServer::stopListening() {
    for (int fd : queueFillers)
        close(fd);
    queueFillers.clear();
    if (listener < 0)
        return;
    // Only a listener that is being watched is unwatched.
    if (mode != Hang) // a hanging listener is not watched
        loop.unwatch(listener);
    close(listener);
    listener = -1;
}

// A listener with the shortest queue, never accepted from, and connections of its own in the
// queue: the kernel then drops a client's connection request, and the client's connect waits.
// On 127.0.0.1 only, like every listener here.
void WebServer::listenWithoutAccepting() {
    std::string error;
    // A backlog of 0 on the published port, so clients aiming at that port reach this unaccepting
    // listener.
    listener = listenOnLoopback(boundPort, logName, boundPort, error, 0);
    if (listener < 0) {
        eventLog.event("%s: %s", logName, error.c_str());
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(boundPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Up to 8 connections of its own fill the queue. Each one that completes, at once or within
    // 100 ms, takes a slot. The first still pending after 100 ms shows the queue is full. All of
    // them stay open in queueFillers until stopListening.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        queueFillers.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            continue;
        if (errno != EINPROGRESS)
            return;
        struct pollfd wait = {fd, POLLOUT, 0};
        if (poll(&wait, 1, 100) == 0)
            return; // this one waits: the queue is full
    }
}

void WebServer::setMode(Mode newMode, int slowMilliseconds) {
    // Indexed by Mode, so the order must match the enum.
    static const char* const names[] = {"normal", "slow", "silent", "down", "close", "hang"};
    // Entering Down or Hang, or leaving Hang, closes the listener and any queue fillers. Other
    // changes keep the listener as it is.
    if (newMode == Down || newMode == Hang || mode == Hang)
        stopListening();
    if (newMode == Hang) {
        listenWithoutAccepting();
    } else if (newMode != Down && listener < 0) {
        std::string error;
        if (!listenOn(boundPort, error))
            eventLog.event("%s: %s", logName, error.c_str());
    }
    mode = newMode;
    slowMs = slowMilliseconds;
    eventLog.event("%s mode %s", logName, names[newMode]);
}

void WebServer::accept() {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A new entry starts in Reading and has 30 seconds to send a whole request.
    connections[fd].deadline = Clock::now() + idleLimit;
    loop.watch(fd, POLLIN, [this, fd](short) { readable(fd); });
}

void WebServer::readable(int fd) {
    Connection& connection = connections[fd];
    // Bytes after the request (or while it waits for its answer) are read and dropped.
    if (!readClient(fd, connection.state == Connection::Reading ? &connection.request : nullptr))
        return finish(fd); // the client went away
    // A connection already Answering or Unanswered has its extra bytes read and dropped.
    if (connection.state != Connection::Reading)
        return;
    connection.response = replyFor(connection.request);
    // An empty reply means the request head is not complete yet, so the server waits for more.
    if (connection.response.empty())
        return;
    if (mode == Close) {
        eventLog.event("%s: connection closed without an answer", logName);
        finish(fd);
        return;
    }
    if (mode == Silent) {
        connection.state = Connection::Unanswered; // held until the client gives up
        return;
    }
    connection.state = Connection::Answering;
    // In Slow mode the reply is due slowMs later and tick sends it. Other modes answer here at
    // once.
    connection.deadline = Clock::now() + std::chrono::milliseconds(mode == Slow ? slowMs : 0);
    if (mode != Slow)
        answer(fd, connection);
}

std::string WebServer::replyFor(const std::string& received) {
    // Yields npos until the head is complete.
    size_t end = requestHeadLength(received);
    if (end == std::string::npos)
        return received.size() < requestLimit
                   ? ""
                   : httpReply("400 Bad Request", "Error 400: request too long\n");
    HttpRequest request;
    if (!parseHttpRequest(received.substr(0, end), request)) {
        std::string line = received.substr(0, received.find_first_of("\r\n"));
        eventLog.event("%s: malformed request line \"%s\" -> 400", logName, printable(line).c_str());
        return httpReply("400 Bad Request", "Error 400: bad request\n");
    }
    // A responder for another host replaces respond entirely, so authorization and the method
    // check apply only to the interface's own requests.
    return otherHost ? otherHost(request) : respond(request);
}

bool WebServer::authorized(const HttpRequest& request) const {
    if (expectedAuthorization.empty())
        return true;
    const std::string* credential = request.field("Authorization");
    const std::string scheme = "Basic ";
    // The scheme is matched case-insensitively. The Base64 credential after it must match exactly,
    // to the end of the value.
    return credential && strncasecmp(credential->c_str(), scheme.c_str(), scheme.size()) == 0 &&
           credential->compare(scheme.size(), std::string::npos, expectedAuthorization) == 0;
}

std::string WebServer::respond(const HttpRequest& request) {
    // As logged: whatever bytes a client sent, one printable line of sane length.
    const std::string shownMethod = printable(request.method);
    const std::string shownPath = printable(request.target);
    const std::string& path = request.target;
    if (!authorized(request)) {
        eventLog.event("web %s %s -> 401", shownMethod.c_str(), shownPath.c_str());
        return httpReply("401 Unauthorized", "<html><body>Error 401: Unauthorized</body></html>\n",
                         "WWW-Authenticate: Basic realm=\"receiver\"\r\n");
    }
    if (request.method != "GET") {
        eventLog.event("web %s %s -> 405", shownMethod.c_str(), shownPath.c_str());
        return httpReply("405 Method Not Allowed", "Error 405: method not allowed\n");
    }
    if (path == "/cgi-bin/getPMT") {
        int pid = pmtPid();
        if (pid < 0) {
            eventLog.event("web GET %s -> 200 (no service)", shownPath.c_str());
            return httpReply("200 OK", "no service\n");
        }
        char body[32];
        // Lowercase hexadecimal without a prefix: PID 160 gives "pmt(a0)".
        std::snprintf(body, sizeof body, "pmt(%x)", pid);
        eventLog.event("web GET %s -> 200 %s", shownPath.c_str(), body);
        return httpReply("200 OK", std::string(body) + "\n");
    }
    const std::string setAudio = "/cgi-bin/setAudio";
    // The path must end at the name or continue with '?'. "/cgi-bin/setAudio?x=1" is accepted with
    // query "x=1", while "/cgi-bin/setAudioX" gets 404.
    if (path.compare(0, setAudio.size(), setAudio) == 0 &&
        (path.size() == setAudio.size() || path[setAudio.size()] == '?')) {
        std::string query = path.size() > setAudio.size() ? path.substr(setAudio.size() + 1) : "";
        eventLog.event("web setAudio %s", printable(query).c_str());
        return httpReply("200 OK", "OK\n");
    }
    eventLog.event("web GET %s -> 404", shownPath.c_str());
    return httpReply("404 Not Found", "Error 404: not found\n");
}

void WebServer::answer(int fd, Connection& connection) {
    // One small write into an empty socket buffer; then the connection is done.
    if (send(fd, connection.response.data(), connection.response.size(), MSG_NOSIGNAL) < 0)
        eventLog.event("%s: reply not sent: %s", logName, std::strerror(errno));
    finish(fd);
}

void WebServer::finish(int fd) {
    // Unread bytes at close would reset the connection and could destroy the reply in flight.
    char drain[512];
    // Reads whatever is pending without blocking.
    while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    // Shutting down the sending side first sends the end of the stream after the reply, before the
    // descriptor is closed.
    shutdown(fd, SHUT_WR);
    loop.unwatch(fd);
    close(fd);
    connections.erase(fd);
}

void WebServer::tick(TimePoint now) {
    std::vector<int> due, idle;
    // The loop only collects descriptors, because answer and finish erase map entries, which would
    // break this iteration.
    for (auto& [fd, connection] : connections) {
        // An Unanswered connection has no deadline here; it ends only when its client closes and
        // readable calls finish.
        if (connection.state == Connection::Unanswered)
            continue;
        // A connection past its deadline is answered if a reply was waiting; one still Reading is
        // let go as idle.
        if (connection.deadline > now)
            loop.wakeBy(connection.deadline);
        else if (connection.state == Connection::Answering)
            due.push_back(fd);
        else
            idle.push_back(fd);
    }
    for (int fd : due)
        answer(fd, connections[fd]);
    for (int fd : idle)
        finish(fd);
}

} // namespace emulator
