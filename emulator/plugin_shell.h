#pragma once
// The shell commands a plug-in runs. quilp_emu defines system, popen and pclose itself (the
// plug-in's calls resolve to them as to the C library's), so that each command runs as the
// command after "--" does: inside the root with QUILP_ROOT set (the emulator's own environment
// has it), with no signal blocked, in a process group of its own that is stopped when the
// emulator quits (a daemon it started in the background included), and with its output logged
// as "shell: <line>" (standard error only, for a pipe that popen reads).

#include "emulator/event_loop.h"
#include "emulator/line_splitter.h"

#include <functional>
#include <string>

namespace emulator {

class PluginShell {
  public:
    ~PluginShell();
    // post: a thread-safe way to put a line into the event log.
    bool setUp(EventLoop& loop, std::function<void(const std::string&)> post, std::string& error);
    // SIGINT to every command's group still there, SIGKILL after 3 seconds.
    void stop();

  private:
    EventLoop* loop = nullptr;
    int output = -1;
    LineSplitter lines;
};

} // namespace emulator
