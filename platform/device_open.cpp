/*
 * Opens a receiver device path. The path is taken through RootedPath, and the result is an
 * emulator connection when the path is a Unix socket, otherwise the file itself.
 */
#include "platform/device_open.h"

#include "platform/descriptors.h"
#include "platform/emulator_protocol.h"
#include "platform/root_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

int openDevice(const char* receiverPath, int flags, bool* endpoint) {
    RootedPath path(receiverPath);
    // A path RootedPath cannot take is reported as too long.
    if (!path.valid()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    struct stat status;
    *endpoint = stat(path, &status) == 0 && S_ISSOCK(status.st_mode);
    return *endpoint ? emu::connectEndpoint(path) : openFile(path, flags);
}

} // namespace platform
