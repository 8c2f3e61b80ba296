/*
 * Implements the client side of the emulator wire, plus the emulator's send helper. Record sizes
 * decide how many bytes follow a request and how many may come back. connectEndpoint must send the
 * hello before any call. call then runs one exchange: request header, record, reply header, and
 * the reply bytes. A descriptor may ride on the reply header's first byte, which
 * sendWithDescriptor attaches and receiveHeader collects.
 */
#include "platform/emulator_protocol.h"

#include "platform/descriptors.h"
#include "platform/dvb_api.h"

#include <cerrno>
#include <cstring>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace emu {

// Screen information requests are sized here; every other request falls through to the
// demultiplexer table.
size_t recordSize(unsigned long request) {
    switch (request) {
    case FBIOGET_FSCREENINFO:
        return sizeof(fb_fix_screeninfo);
    case FBIOGET_VSCREENINFO:
        return sizeof(fb_var_screeninfo);
    default:
        return dvb::recordSize(request);
    }
}

// Callers give a capacity of 0 for any other request, so a reply carrying bytes for one is refused
// by call.
bool recordComesBack(unsigned long request) {
    switch (request) {
    case FBIOGET_FSCREENINFO:
    case FBIOGET_VSCREENINFO:
    case dvb::v3::getStc:
    case dvb::v2::getStc:
        return true;
    default:
        return false;
    }
}

Hello nativeHello() {
    // The size field of a request starts at bit 16 on every Linux processor and ends where the
    // direction starts; not every C library names its width, so it is read off the macro.
    constexpr unsigned ioctlSizeBits = __builtin_ctzl(_IOC(1UL, 0, 0, 0)) - 16;
    Hello hello{};
    hello.byteOrderMark = helloMark;
    hello.longSize = sizeof(long);
    hello.ioctlSizeBits = ioctlSizeBits;
    hello.ioctlNone = _IOC_NONE;
    hello.ioctlRead = _IOC_READ;
    hello.ioctlWrite = _IOC_WRITE;
    return hello;
}

bool sendAll(int fd, const void* data, size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal.
        ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send of 0 bytes ends the loop as a failure instead of spinning.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A closed peer sets no errno, so EPIPE is set to give callers a reason.
        if (n == 0)
            errno = EPIPE;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int connectEndpoint(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path of exactly its size is refused.
    if (std::strlen(path) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(address.sun_path, path);
    int fd = platform::openSocket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    Hello hello = nativeHello();
    // The hello goes out right after connecting, before any request can.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !sendAll(fd, &hello, sizeof hello)) {
        // close may overwrite errno, so the connect or send error is kept across it.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// Receives the reply header, and the descriptor that may ride along with it.
bool receiveHeader(int fd, ReplyHeader& reply, int* passedFd) {
    // Room for exactly one passed descriptor.
    char control[CMSG_SPACE(sizeof(int))];
    iovec part{&reply, sizeof reply};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        errno = EPIPE;
    if (n <= 0)
        return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            int received;
            std::memcpy(&received, CMSG_DATA(c), sizeof received);
            // Set once more for kernels that ignored MSG_CMSG_CLOEXEC.
            platform::keepFromExec(received);
            // Only the first descriptor is kept, and only when the caller asked for one; call has
            // set *passedFd to -1. Unwanted or extra descriptors are closed so they do not leak.
            if (passedFd && *passedFd < 0)
                *passedFd = received;
            else
                close(received);
        }
    }
    // A stream may split the header; the descriptor always comes with its first byte.
    return static_cast<size_t>(n) == sizeof reply ||
           receiveAll(fd, reinterpret_cast<char*>(&reply) + n,
                      sizeof reply - static_cast<size_t>(n));
}

} // namespace

bool call(int fd, const RequestHeader& request, const void* record, ReplyHeader& reply, void* out,
          size_t capacity, int* passedFd) {
    // Starts at -1 so receiveHeader knows no descriptor is held yet.
    if (passedFd)
        *passedFd = -1;
    if (!sendAll(fd, &request, sizeof request) ||
        (request.length > 0 && !sendAll(fd, record, request.length)))
        return false;
    if (!receiveHeader(fd, reply, passedFd))
        return false;
    // Checked before reading any reply bytes, so out is never written past capacity.
    if (reply.length > capacity) {
        errno = EPROTO;
        return false;
    }
    return reply.length == 0 || receiveAll(fd, out, reply.length);
}

bool sendWithDescriptor(int fd, const void* data, size_t size, int passFd) {
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The zeroed buffer has room for exactly one descriptor header.
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
    ssize_t n;
    do
        n = sendmsg(fd, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    // The rest follows without the descriptor, which matches receiveHeader taking it only with the
    // first bytes.
    return static_cast<size_t>(n) == size ||
           sendAll(fd, static_cast<const char*>(data) + n, size - static_cast<size_t>(n));
}

} // namespace emu
