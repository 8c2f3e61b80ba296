#pragma once
// The programme association table (ISO/IEC 13818-1 2.4.4.3): the PMT PID of each programme.

#include <cstddef>
#include <cstdint>

namespace ts {

constexpr int patTableId = 0x00;
constexpr int nitProgramNumber = 0; // its entry names the network information table's PID

// Calls visit(programNumber, pmtPid, entryOffset) for each programme of a whole PAT section of
// size bytes (table_id to the end of the CRC), in order; entryOffset is where its four bytes
// stand in the section. The entry of the network information table is passed over. Nothing is
// visited for another table or a section too short to be one.
template <typename Visit>
void forEachPatProgramme(const uint8_t* section, size_t size, Visit visit) {
    constexpr size_t headerBytes = 8, crcBytes = 4, entryBytes = 4;
    if (size < headerBytes + crcBytes || section[0] != patTableId)
        return;
    for (size_t at = headerBytes; at + entryBytes + crcBytes <= size; at += entryBytes) {
        int number = section[at] << 8 | section[at + 1];
        int pid = (section[at + 2] & 0x1F) << 8 | section[at + 3];
        if (number != nitProgramNumber)
            visit(number, pid, at);
    }
}

} // namespace ts
