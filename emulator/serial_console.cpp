/*
 * Follows a regular file that another process appends to. create leaves an empty file with a read
 * descriptor open on it. tick reads whatever was appended, at most once every 50 ms, and logs each
 * complete line. flush logs everything that remains, including a last line without its end.
 */
#include "emulator/serial_console.h"

#include "emulator/event_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace emulator {

namespace {
constexpr auto lookInterval = std::chrono::milliseconds(50);
}

SerialConsole::~SerialConsole() {
    if (fd >= 0)
        close(fd);
}

bool SerialConsole::create(const std::string& hostPath, std::string& error) {
    path = hostPath;
    // Whatever stood there before (a FIFO would block the daemon's traces) gives way to a file.
    unlink(path.c_str());
    // This descriptor only creates and truncates the file. The read descriptor keeps its own
    // offset, so each look starts where the last one stopped.
    int writer = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (writer >= 0)
        close(writer);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void SerialConsole::readNew(bool all) {
    char buffer[4096];
    ssize_t n;
    // On a regular file, read returns 0 at the current end, which ends the loop. Bytes appended
    // later are read on the next look.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        partial.append(buffer, static_cast<size_t>(n));
    size_t end;
    // Only complete lines are logged here. A tail without '\n' stays in partial until its line end
    // arrives or flush is called.
    while ((end = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        // A line ended by "\r\n" is logged without the '\r'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        eventLog.event("console: %s", line.c_str());
    }
    if (all && !partial.empty()) {
        eventLog.event("console: %s", partial.c_str());
        partial.clear();
    }
}

void SerialConsole::tick(TimePoint now, EventLoop& loop) {
    if (fd < 0)
        return;
    if (now >= nextLook) {
        readNew(false);
        nextLook = now + lookInterval;
    }
    // Requested on every tick, so the loop wakes for the next look even when nothing was read.
    loop.wakeBy(nextLook);
}

void SerialConsole::flush() {
    if (fd >= 0)
        readNew(true);
}

} // namespace emulator
