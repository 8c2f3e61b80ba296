#pragma once
// One PMT section from the demultiplexer, through a one-shot section filter in the DVB API
// generation that the settings name.

#include <cstdint>

constexpr int pmtFilterTimeoutMs = 5000;

// Reads one section of table 0x02 on pid into buffer: the byte count, or -1 after the failure
// has been traced. The device is opened and closed here, so no filter stays allocated.
int readPmtSection(int pid, uint8_t* buffer, int size);
