#include "support/tiny_web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

int bindLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves port 0, which lets the system pick a free port; getsockname then
    // reads that port back.
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool readable(int fd, int milliseconds) {
    struct pollfd wait = {fd, POLLIN, 0};
    return poll(&wait, 1, milliseconds) > 0;
}

} // namespace

int unusedPort() {
    int port = 0;
    int fd = bindLoopback(port);
    if (fd >= 0)
        close(fd);
    return port;
}

TinyWebServer::TinyWebServer(Answer replies) : answer(std::move(replies)) {
    listener = bindLoopback(listeningPort);
    if (listener >= 0 && listen(listener, 4) == 0)
        thread = std::thread([this] { serve(); });
}

TinyWebServer::~TinyWebServer() {
    // Set before join: serve checks it between requests and after each 50 ms wait, so the thread
    // ends soon after.
    stopping = true;
    if (thread.joinable())
        thread.join();
    for (int fd : held)
        close(fd);
    if (listener >= 0)
        close(listener);
}

std::vector<std::string> TinyWebServer::requests() {
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

void TinyWebServer::serve() {
    while (!stopping) {
        if (!readable(listener, 50))
            continue;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char chunk[1024];
        // A request is complete at its blank line. If the peer closes, fails or stays silent for 2
        // seconds, the read ends with whatever has arrived.
        while (request.find("\r\n\r\n") == std::string::npos && readable(client, 2000)) {
            ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            // Recorded before the answer is asked for, so requests() shows even a request that is
            // held open.
            received.push_back(request);
        }
        Reply reply = answer(request);
        if (reply.holdOpen) {
            // Held sockets stay open and unanswered until the destructor closes them.
            held.push_back(client);
            continue;
        }
        // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the test
        // process.
        send(client, reply.text.data(), reply.text.size(), MSG_NOSIGNAL);
        close(client);
    }
}

} // namespace testing_support
