#include "platform/descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// What a kernel answers to a call or a flag it does not know.
bool refusedAsUnknown(int error) {
    return error == ENOSYS || error == EINVAL;
}

int closeKeepingErrno(int fd) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// The flags the one-call form would have given, set on a descriptor made the plain way; the
// descriptor is closed when that fails, so no caller is left holding one that leaks into a child.
int withFlags(int fd, bool nonBlocking) {
    if (fd < 0)
        return -1;
    if (keepFromExec(fd) != 0)
        return closeKeepingErrno(fd);
    if (nonBlocking) {
        int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0)
            return closeKeepingErrno(fd);
    }
    return fd;
}

} // namespace

int keepFromExec(int fd) {
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? 0 : -1;
}

int openFile(const char* path, int flags, mode_t mode) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    return fd < 0 ? -1 : withFlags(fd, false);
}

int openPipe(int ends[2], int flags) {
    if (::pipe2(ends, flags | O_CLOEXEC) == 0)
        return 0;
    if (!refusedAsUnknown(errno) || ::pipe(ends) != 0)
        return -1;
    bool nonBlocking = (flags & O_NONBLOCK) != 0;
    if (withFlags(ends[0], nonBlocking) < 0)
        return closeKeepingErrno(ends[1]);
    if (withFlags(ends[1], nonBlocking) < 0)
        return closeKeepingErrno(ends[0]);
    return 0;
}

int openSocket(int domain, int type, int protocol) {
    int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0 || !refusedAsUnknown(errno))
        return fd;
    return withFlags(::socket(domain, type & ~SOCK_NONBLOCK, protocol),
                     (type & SOCK_NONBLOCK) != 0);
}

int acceptClient(int listener) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 || !refusedAsUnknown(errno))
        return fd;
    return withFlags(::accept(listener, nullptr, nullptr), false);
}

} // namespace platform
