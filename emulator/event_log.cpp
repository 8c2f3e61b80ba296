#include "emulator/event_log.h"

#include "emulator/event_loop.h"

#include <cstdarg>

namespace emulator {

EventLog eventLog;

namespace {
const TimePoint started = Clock::now();
}

void EventLog::event(const char* format, ...) {
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::fprintf(out, "%8.3f stc=%llu ", seconds, static_cast<unsigned long long>(stc ? stc() : 0));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace emulator
