#pragma once
// The teletext data units of one PID of a recording, PES packet by PES packet, in stream order.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct DataUnit {
    int id;                     // data_unit_id: 2 teletext, 3 teletext subtitle, ...
    std::vector<uint8_t> bytes; // the data_unit_length bytes after the length
};

struct TeletextPes {
    uint64_t pts = 0; // 0 when the packet carries none
    std::vector<DataUnit> units;
};

// Empty when the file cannot be read.
std::vector<TeletextPes> readTeletextPes(const std::string& recording, uint16_t pid);

} // namespace testing_support
