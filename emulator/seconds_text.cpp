/*
 * Parses a seconds value with strtod. The value is accepted only when the whole text is consumed,
 * the result is finite and it lies within [low, high].
 */
#include "emulator/seconds_text.h"

#include <cmath>
#include <cstdlib>

namespace emulator {

bool parseSeconds(const std::string& text, double low, double high, double& seconds) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < low || value > high)
        return false;
    seconds = value;
    return true;
}

} // namespace emulator
