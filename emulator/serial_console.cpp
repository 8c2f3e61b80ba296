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
    auto log = [](const std::string& line) { eventLog.event("console: %s", line.c_str()); };
    lines.readFrom(fd, log);
    if (all)
        lines.finish(log);
}

void SerialConsole::tick(TimePoint now, EventLoop& loop) {
    if (fd < 0)
        return;
    if (now >= nextLook) {
        readNew(false);
        nextLook = now + lookInterval;
    }
    loop.wakeBy(nextLook);
}

void SerialConsole::flush() {
    if (fd >= 0)
        readNew(true);
}

} // namespace emulator
