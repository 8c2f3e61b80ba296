#pragma once
// The receiver's serial console "/dev/tts/0": a regular file here, which the daemon appends its
// trace lines to (it opens it with O_CREAT | O_APPEND | O_NONBLOCK) and which the emulator
// follows, logging each line as "console: ...".

#include "emulator/event_loop.h"
#include "emulator/line_splitter.h"

#include <string>

namespace emulator {

class SerialConsole {
  public:
    ~SerialConsole();
    // Starts an empty console at the host path.
    bool create(const std::string& path, std::string& error);
    // Logs the lines written since the last look (at most every 50 ms).
    void tick(TimePoint now, EventLoop& loop);
    // Logs what is left, the last line even without its line end.
    void flush();

  private:
    void readNew(bool all);
    std::string path;
    int fd = -1;
    LineSplitter lines;
    TimePoint nextLook;
};

} // namespace emulator
