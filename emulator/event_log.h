#pragma once
// Every event the emulator sees, one line each, stamped with the seconds since the emulator
// started and the system time clock of the channel then playing:
//     "  12.345 stc=347329456 zap channel 2 pmt 0x1a0"
// Tests wait for these lines; keep their wording stable.

#include <cstdint>
#include <cstdio>
#include <functional>

namespace emulator {

class EventLog {
  public:
    // Writes to file (stdout when null), flushing every line.
    void open(FILE* file) { out = file ? file : stdout; }
    void setClock(std::function<uint64_t()> stcSource) { stc = std::move(stcSource); }
    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    FILE* out = stdout;
    std::function<uint64_t()> stc;
};

extern EventLog eventLog;

} // namespace emulator
