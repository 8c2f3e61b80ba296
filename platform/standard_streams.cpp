/*
 * Checks the three standard descriptors and fills any closed one with /dev/null.
 */
#include "platform/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool standardStreamOpen(int fd) {
    // Only EBADF means closed; any other fcntl error counts as open.
    return fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

bool holdClosedStandardStreams() {
    // open takes the lowest free number, so on a closed stream it must return exactly fd; any
    // other result counts as failure.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (!standardStreamOpen(fd) &&
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return false;
    return true;
}

} // namespace platform
