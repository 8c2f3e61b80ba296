/*
 * Picks the unit from the size of now minus since and prints into one static buffer, so each
 * result is used before the next call.
 */
#include "control/format_duration.h"

#include <cstdio>

const char* formatDuration(int32_t since, int32_t now) {
    static char text[32];
    int age = static_cast<int>(static_cast<int64_t>(now) - since);
    // For example, 4000 s prints "1:06 h", and 129600 s is 15 tenths of a day, which prints "1.5
    // days".
    if (age < 120)
        std::snprintf(text, sizeof text, "%d s", age);
    else if (age < 3600)
        std::snprintf(text, sizeof text, "%d:%2.2d m", age / 60, age % 60);
    else if (age < 108000)
        std::snprintf(text, sizeof text, "%d:%2.2d h", age / 3600, (age % 3600) / 60);
    else
        std::snprintf(text, sizeof text, "%d.%d days", age / 8640 / 10, age / 8640 % 10);
    return text;
}
