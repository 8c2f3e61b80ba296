#pragma once
// Every event the emulator sees, one line each, stamped with the seconds since the emulator
// started and the system time clock of the channel then playing:
//     "  12.345 stc=347329456 zap channel 2 pmt 0x1a0"
// Tests wait for these lines; keep their wording stable.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace emulator {

class EventLog {
  public:
    // Writes to file (stdout when null), flushing every line.
    void open(FILE* file) { out = file ? file : stdout; }
    void setClock(std::function<uint64_t()> stcSource) { stc = std::move(stcSource); }
    // Hears every line once written, without its newline (the live page shows them).
    void setListener(std::function<void(const std::string& line)> heard) {
        listener = std::move(heard);
    }
    // Events happen on the emulator's loop thread; other threads post theirs to it.
    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The clock the lines are stamped with: seconds since the emulator started.
    static double seconds();

  private:
    FILE* out = stdout;
    std::function<uint64_t()> stc;
    std::function<void(const std::string&)> listener;
};

extern EventLog eventLog;

} // namespace emulator
