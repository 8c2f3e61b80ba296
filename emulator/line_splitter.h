#pragma once
// Text that a descriptor delivers in arbitrary pieces (a command's output, the serial console),
// handed over a whole line at a time so that each lands in the event log as one event.

#include <functional>
#include <string>
#include <sys/types.h>

namespace emulator {

class LineSplitter {
  public:
    using LineHandler = std::function<void(const std::string& line)>;
    // Reads everything the descriptor holds now and hands over each line it completes, without
    // its "\n" or "\r\n". Returns the last read's result: 0 at the end of the input, -1 when
    // nothing more is there for now (or on an error).
    ssize_t readFrom(int fd, const LineHandler& onLine);
    // Hands over the text after the last line end, if any: the input ended without one.
    void finish(const LineHandler& onLine);

  private:
    std::string partial;
};

} // namespace emulator
