#pragma once
// A receiver's file tree in a temporary folder, and the real programs started inside it with
// QUILP_ROOT pointing there. Every process a test starts runs in a process group of its own and
// is killed, with everything it forked, when the root goes away.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

std::string readWholeFile(const std::string& path);
// Polls condition every 10 ms until it holds or the timeout passes; returns the last result.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The path of a program of the build, e.g. "quilp_text". The environment variable
// QUILP_TEST_DAEMON names another daemon program to run in its place: the receiver's build
// runs its own daemon, under a processor emulator, through the end-to-end tests of this build.
std::string programPath(const std::string& name);
// A file of the shared test data.
std::string dataPath(const std::string& name);
// A plug-in built for the GUI host's tests, e.g. "host_test_plugin.so".
std::string testPluginPath(const std::string& name);

class ReceiverRoot;

class Process {
  public:
    pid_t pid() const { return processId; }
    // Waits for the process to end; its exit status, or -1 on a time-out or when it was killed
    // by a signal.
    int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool running();
    std::string standardOutput() const;
    std::string standardError() const;
    void signal(int signalNumber) const;

  private:
    friend class ReceiverRoot;
    pid_t processId = -1;
    std::string outputPath, errorPath;
    bool reaped = false;
    int status = 0;
};

class ReceiverRoot {
  public:
    ReceiverRoot();
    ~ReceiverRoot();
    ReceiverRoot(const ReceiverRoot&) = delete;
    ReceiverRoot& operator=(const ReceiverRoot&) = delete;

    const std::string& folder() const { return root; }
    // The host path of a receiver path such as "/tmp/quilp_text.pid".
    std::string path(const std::string& receiverPath) const;
    void writeFile(const std::string& receiverPath, const std::string& content) const;
    std::string readFile(const std::string& receiverPath) const;
    bool exists(const std::string& receiverPath) const;
    bool waitForFile(const std::string& receiverPath,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the file holds text.
    bool waitForText(const std::string& receiverPath, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The serial console as the daemon wrote it.
    std::string serialConsole() const { return readFile("/dev/tts/0"); }
    // The pid stored in the daemon's pid file, or 0.
    pid_t daemonPid() const;

    // Starts a program of the build inside the root; its standard streams go to files.
    Process& start(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnvironment = {});
    // The same, started by a shell running a file named like the receiver's boot script.
    Process& startFromBootScript(const std::string& program,
                                 const std::vector<std::string>& arguments);

  private:
    std::string root;
    std::vector<Process*> processes;
    int serial = 0;
};

} // namespace testing_support
