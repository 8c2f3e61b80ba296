/*
 * Opens a non-blocking Unix stream socket listening at a path, replacing whatever was there. On
 * failure it returns -1 with a message.
 */
#include "emulator/unix_listener.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace emulator {

int listenUnixSocket(const std::string& path, int backlog, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": path too long for a socket (use a shorter root)";
        return -1;
    }
    std::strcpy(address.sun_path, path.c_str());
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        error = path + ": " + std::strerror(errno);
        // On a failed bind or listen the socket is closed, so nothing is left open after an error.
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

} // namespace emulator
