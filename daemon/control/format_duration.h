#pragma once
// The age of a moment as the status report prints it: seconds, minutes, hours or tenths of days.

#include <cstdint>

// Formats now - since into a static buffer that the next call overwrites.
const char* formatDuration(int32_t since, int32_t now);
