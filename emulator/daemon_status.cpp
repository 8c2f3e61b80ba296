#include "emulator/daemon_status.h"

#include "common/daemon_paths.h"
#include "emulator/event_log.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace emulator {

namespace {

constexpr auto reportPatience = std::chrono::seconds(5);

std::string wholeFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Which file is at path: a rename puts another inode there, a rewrite a later time.
std::string identity(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return "";
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// The daemon's pid from its pid file, when that process is alive and is the daemon (a stale pid
// file may name any process by now); 0 with why in error.
pid_t daemonProcess(const std::string& root, std::string& error) {
    // The daemon writes "Pid: <pid> Time: <seconds>".
    int pid = 0, started = 0;
    if (std::sscanf(wholeFile(root + pidFilePath).c_str(), "Pid: %d Time: %d", &pid, &started) !=
            2 ||
        pid <= 1) {
        error = std::string("the daemon is not running: no pid in ") + pidFilePath;
        return 0;
    }
    std::string commandLine = wholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (commandLine.empty()) {
        error = "the daemon is not running: process " + std::to_string(pid) + " has ended";
        return 0;
    }
    if (commandLine.find("quilp_text") == std::string::npos) {
        error = "process " + std::to_string(pid) + " of " + pidFilePath + " is not the daemon";
        return 0;
    }
    return static_cast<pid_t>(pid);
}

} // namespace

std::string DaemonStatus::report() const {
    return wholeFile(root + statusFilePath);
}

std::string DaemonStatus::request(Commands& commands) {
    std::string error;
    pid_t pid = daemonProcess(root, error);
    if (!pid)
        return error;
    std::string path = root + statusFilePath;
    std::string before = identity(path);
    if (kill(pid, SIGCHLD) != 0)
        return "the daemon cannot be signalled";
    eventLog.event("status asked of process %d", static_cast<int>(pid));
    commands.holdUntil(
        [this, path, before](std::string&) {
            std::string now = identity(path);
            if (now.empty() || now == before)
                return false;
            std::istringstream lines(report());
            for (std::string line; std::getline(lines, line);)
                eventLog.event("status: %s", line.c_str());
            return true;
        },
        Clock::now() + reportPatience, "the daemon has not written its status report in 5 s");
    return "";
}

} // namespace emulator
