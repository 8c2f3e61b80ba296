#include "plugin/debug.h"

#include "platform/root_path.h"

#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

debug::debug() {
    // Appended to, never truncated, and never waited on: other programs (the daemon) write to
    // the same console, and a blocked plug-in would freeze the GUI host.
    platform::RootedPath path("/dev/tts/0");
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0 && !(stream = fdopen(fd, "a")))
        close(fd);
}

debug::~debug() {
    if (stream)
        std::fclose(stream);
}

void debug::output(const char* format, ...) {
    if (!stream)
        return;
    std::fputs("QUILP_TEXT_CFG: ", stream);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
    std::fputs("\r\n", stream);
}
