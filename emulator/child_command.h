#pragma once
// A command run inside the receiver root (the daemon, typically): QUILP_ROOT names the root,
// its standard output and error are logged line by line as "command: ...". It leads a process
// group of its own, so that a daemon that forked into the background is stopped with it.

#include "emulator/event_loop.h"
#include "emulator/line_splitter.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace emulator {

// The folder quilp_emu runs from, with a final "/" ("" when unknown).
std::string emulatorFolder();
// The program of that name in quilp_emu's own folder when there is one, else the name as given.
std::string besideEmulator(const std::string& program);

class ChildCommand {
  public:
    ~ChildCommand() { stop(); }
    // A program name without a slash is looked for next to quilp_emu first, then in PATH.
    bool start(const std::vector<std::string>& argv, const std::string& root, EventLoop& loop,
               std::string& error);
    // Notices the end of the command.
    void tick();
    // SIGINT to the group (the daemon's clean stop), SIGKILL after 3 seconds.
    void stop();
    // True when the command could not run, or ended with a non-zero status or by a signal
    // before stop() asked it to end.
    bool failed() const { return failedOnItsOwn; }

  private:
    void readable();
    EventLoop* loop = nullptr;
    pid_t pid = -1;
    int output = -1;
    LineSplitter lines;
    bool exited = false;
    bool stopping = false;
    bool failedOnItsOwn = false;
};

} // namespace emulator
