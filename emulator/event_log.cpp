/*
 * Stamps each printf-formatted event with the seconds and the stc (0 when no clock is set), writes
 * and flushes it as one line, then passes that line to the listener.
 */
#include "emulator/event_log.h"

#include "emulator/event_loop.h"

#include <cstdarg>

namespace emulator {

EventLog eventLog;

namespace {
const TimePoint started = Clock::now();
}

double EventLog::seconds() {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

void EventLog::event(const char* format, ...) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%8.3f stc=%llu ", seconds(),
                  static_cast<unsigned long long>(stc ? stc() : 0));
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    // Measuring the text uses up args, so the text is formatted from the copy. The extra byte
    // holds the terminator that vsnprintf writes, and pop_back removes it.
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string line(stamp);
    if (length > 0) {
        size_t at = line.size();
        line.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(&line[at], static_cast<size_t>(length) + 1, format, again);
        line.pop_back();
    }
    va_end(again);
    va_end(args);
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
    if (listener)
        listener(line);
}

} // namespace emulator
