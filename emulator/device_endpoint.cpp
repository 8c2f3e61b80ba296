/*
 * Serves a device over a Unix socket. listen hands the listening socket to the event loop, and
 * each accepted or adopted descriptor becomes a Client made by newClient. readable drains the
 * socket into `in`, greet takes the hello that fixes the client's layout, and parse cuts whole
 * requests out and passes each to handle. Replies are appended to `out` and flush writes what the
 * socket takes, asking for POLLOUT while bytes remain. A failing client is never erased on the
 * spot: it gets leaving and the closing flag, and sweep later closes and removes it, so a Client
 * reference held during handling stays valid.
 */
#include "emulator/device_endpoint.h"

#include "emulator/event_log.h"
#include "emulator/unix_listener.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emulator {

namespace {
// A client that lets this much of its replies pile up does not read them: let it go.
constexpr size_t outputLimit = 4 << 20;
// Requests are small; a client that sends this much without waiting for replies is broken.
constexpr size_t inputLimit = 1 << 20;
} // namespace

DeviceEndpoint::~DeviceEndpoint() {
    // Clients are closed here without calling leaving, because derived endpoints are already gone
    // by the time the base destructor runs.
    for (auto& [fd, client] : clients) {
        loop.unwatch(fd);
        close(fd);
    }
    if (listener >= 0) {
        loop.unwatch(listener);
        close(listener);
        unlink(socketPath.c_str());
    }
}

bool DeviceEndpoint::listen(const std::string& path, std::string& error) {
    listener = listenUnixSocket(path, 64, error);
    if (listener < 0)
        return false;
    socketPath = path;
    loop.watch(listener, POLLIN, [this](short) { accept(); });
    return true;
}

void DeviceEndpoint::accept() {
    // Accepted sockets are non-blocking, so the recv and send loops end with EAGAIN instead of
    // hanging. A failed accept is ignored, and the next POLLIN tries again.
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        adopt(fd);
}

void DeviceEndpoint::adopt(int fd) {
    std::unique_ptr<Client> client = newClient();
    client->fd = fd;
    client->id = nextId++;
    Client& added = *client;
    clients[fd] = std::move(client);
    // The callback keeps a reference into the map. sweep unwatches the descriptor before erasing
    // the client, so the callback never runs on a freed Client.
    loop.watch(fd, POLLIN, [this, &added](short events) {
        // Queued replies go out before new requests can add more to them.
        if (events & POLLOUT)
            flush(added);
        if (events & (POLLIN | POLLHUP | POLLERR))
            readable(added);
        sweep();
    });
}

void DeviceEndpoint::readable(Client& client) {
    char buffer[4096];
    for (;;) {
        // The socket is drained until EAGAIN, and inputLimit is checked after every chunk. A flood
        // is therefore dropped before it grows much past 1 MiB.
        ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            client.in.append(buffer, static_cast<size_t>(n));
            if (client.in.size() > inputLimit) {
                drop(client, "sends requests without end");
                return;
            }
            continue;
        }
        // A return of 0 means the peer closed; any other error is treated the same way.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        // The descriptor was closed (or the process died), possibly in the middle of a request.
        if (client.held || !client.in.empty())
            eventLog.event("%s %d: client left in the middle of a request", name, client.id);
        leaving(client);
        client.closing = true;
        return;
    }
    parse(client);
}

bool DeviceEndpoint::greet(Client& client) {
    if (client.greeted)
        return true;
    // A partial hello waits for more bytes, and nothing else is parsed before it.
    if (client.in.size() < sizeof(emu::Hello))
        return false;
    if (!client.layout.readHello(reinterpret_cast<const uint8_t*>(client.in.data()),
                                 client.in.size())) {
        drop(client, "malformed hello");
        return false;
    }
    client.in.erase(0, sizeof(emu::Hello));
    client.greeted = true;
    // A daemon built for another processor (the receiver's) says so here.
    if (client.layout != ClientLayout::native())
        eventLog.event("%s %d: a %s client", name, client.id, client.layout.describe().c_str());
    return true;
}

void DeviceEndpoint::parse(Client& client) {
    // A release called from inside handle would otherwise re-enter this loop. With the guard, the
    // outer loop picks up the remaining requests in order.
    if (client.parsing || !greet(client))
        return;
    client.parsing = true;
    // The loop stops at a held request, so later requests wait and replies keep the order of the
    // requests.
    while (!client.held && !client.closing && client.in.size() >= sizeof(emu::RequestHeader)) {
        emu::RequestHeader header =
            readRequestHeader(client.layout, reinterpret_cast<const uint8_t*>(client.in.data()));
        bool known = header.operation == emu::OperationIoctl ||
                     header.operation == emu::OperationRead ||
                     header.operation == emu::OperationMapMemory;
        // The length is checked before waiting for the body. A bogus huge length is dropped at
        // once instead of being buffered up to inputLimit.
        if (!known || header.length > emu::maxRecordSize) {
            drop(client, "malformed request");
            break;
        }
        size_t whole = sizeof header + header.length;
        if (client.in.size() < whole)
            break;
        // The record is copied out before `in` is erased, so handle gets bytes that do not move
        // under it.
        std::string record = client.in.substr(sizeof header, header.length);
        client.in.erase(0, whole);
        handle(client, header, reinterpret_cast<const uint8_t*>(record.data()));
    }
    client.parsing = false;
}

void DeviceEndpoint::reply(Client& client, int32_t result, int error, const void* data,
                           size_t size) {
    if (client.closing)
        return;
    // The error goes out only with a negative result: reply(client, 5, EIO) sends error 0.
    emu::ReplyHeader header{result, result < 0 ? error : 0, static_cast<uint32_t>(size), 0};
    client.out += replyHeaderBytes(client.layout, header);
    if (size > 0)
        client.out.append(static_cast<const char*>(data), size);
    // A client with more than 4 MiB of unread replies is dropped rather than left to grow the
    // buffer.
    if (client.out.size() > outputLimit) {
        drop(client, "does not read its replies");
        return;
    }
    flush(client);
}

void DeviceEndpoint::release(Client& client, int32_t result, int error, const void* data,
                             size_t size) {
    client.held = false;
    reply(client, result, error, data, size);
    parse(client);
}

void DeviceEndpoint::replyWithDescriptor(Client& client, int descriptor) {
    // The descriptor must ride with the first byte of its reply, so nothing may be queued before.
    if (!client.out.empty()) {
        fail(client, EBUSY);
        return;
    }
    std::string header = replyHeaderBytes(client.layout, emu::ReplyHeader{0, 0, 0, 0});
    // The header is sent directly rather than queued, since the descriptor has to travel with it
    // in the same send.
    if (!emu::sendWithDescriptor(client.fd, header.data(), header.size(), descriptor))
        drop(client, "could not take the screen memory");
}

void DeviceEndpoint::flush(Client& client) {
    while (!client.out.empty() && !client.closing) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE, which is handled below, instead of raising
        // SIGPIPE.
        ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            leaving(client);
            client.closing = true;
            return;
        }
        client.out.erase(0, static_cast<size_t>(n));
    }
    // POLLOUT is asked for only while bytes remain; otherwise the always-writable socket would
    // wake the loop endlessly.
    loop.setEvents(client.fd, client.out.empty() ? POLLIN : POLLIN | POLLOUT);
}

void DeviceEndpoint::drop(Client& client, const char* why) {
    // Dropping twice is harmless, and leaving runs only once per client.
    if (client.closing)
        return;
    eventLog.event("%s %d: %s, connection dropped", name, client.id, why);
    leaving(client);
    client.closing = true;
}

void DeviceEndpoint::sweep() {
    for (auto it = clients.begin(); it != clients.end();) {
        if (it->second->closing) {
            loop.unwatch(it->first);
            close(it->first);
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace emulator
