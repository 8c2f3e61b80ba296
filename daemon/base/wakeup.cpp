/*
 * The two pipe ends live in atomics. openWakeup creates them once, and later calls just return 0.
 * A signal handler calls wakeMainLoop, the loop waits on wakeupDescriptor, then calls drainWakeup.
 */
#include "base/wakeup.h"

#include "platform/descriptors.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};
} // namespace

int openWakeup() {
    if (readEnd.load() >= 0)
        return 0;
    int fds[2];
    if (platform::openPipe(fds, O_NONBLOCK) != 0)
        return -1;
    readEnd.store(fds[0]);
    writeEnd.store(fds[1]);
    return 0;
}

void wakeMainLoop() {
    int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    // errno is kept because a signal handler may interrupt code that is about to read it.
    int saved = errno;
    char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    errno = saved;
}

int wakeupDescriptor() {
    return readEnd.load(std::memory_order_relaxed);
}

void drainWakeup() {
    int fd = readEnd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    char buffer[64];
    // Reads until read returns 0 or fails, which empties everything queued by several wake-ups at
    // once.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}
