#pragma once
// A number of seconds as written in a command or an option. strtod also takes "inf", "nan" and
// values beyond any clock ("1e400"); none of them is a time, and turning one into a duration is
// undefined, so each is refused before any conversion.

#include "emulator/event_loop.h"

#include <string>

namespace emulator {

// True when text is a number of seconds within [low, high], and nothing more.
bool parseSeconds(const std::string& text, double low, double high, double& seconds);

inline Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace emulator
