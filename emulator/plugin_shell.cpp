/*
 * Stands in for the C library's system, popen and pclose, so that a plug-in's shell commands run
 * through spawnShell. Each command is "/bin/sh -c" in a process group of its own, with no signal
 * blocked and every signal at its default, and its output goes into a pipe that the event loop
 * copies into the log. The state that the plug-in's thread and the loop share sits behind one
 * mutex. stop signals every group recorded since the last stop.
 */
#include "emulator/plugin_shell.h"

#include "emulator/child_reaper.h"
#include "emulator/event_log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace emulator {

namespace {

// Shared by the plug-in's thread, which runs the commands, and the loop, which stops them.
std::mutex shellMutex;
int outputEnd = -1; // where the commands' output goes; -1 before setUp: the emulator's own
std::function<void(const std::string&)> postLine;
// The pid of each command spawned since the last stop, which is also its process group's id.
std::vector<pid_t> groups;
std::map<FILE*, std::pair<pid_t, std::string>> pipes; // popen's streams: command and its pid

void post(const std::string& line) {
    std::lock_guard<std::mutex> guard(shellMutex);
    if (postLine)
        postLine(line);
}

// Starts "sh -c command" with the given descriptors as its standard streams (-1: the
// emulator's own); its pid, or -1.
pid_t spawnShell(const char* command, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int streams[3] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd)
        if (streams[fd] >= 0)
            posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The empty mask unblocks every signal and the full default set resets every handler, so a
    // command inherits neither the emulator's blocked signals nor its handlers.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    // Group 0 puts the child into a new group whose id is its own pid, the group that kill(-group,
    // ...) in stop reaches.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command),
                    nullptr};
    // posix_spawn returns an error number instead of setting errno; failed keeps it for errno
    // below.
    int failed = 0;
    pid_t pid = startAwaitedChild([&] {
        pid_t child = -1;
        failed = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
        return failed ? -1 : child;
    });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        errno = failed;
        return -1;
    }
    std::lock_guard<std::mutex> guard(shellMutex);
    // Recorded only after a successful spawn, so stop signals only groups that were started.
    groups.push_back(pid);
    return pid;
}

int logDescriptor() {
    std::lock_guard<std::mutex> guard(shellMutex);
    return outputEnd;
}

int waitFor(pid_t pid, const char* command) {
    int status = 0;
    // -1 when no status could be taken for pid; otherwise the status is logged and returned as it
    // is.
    if (!takeChildStatus(pid, true, status))
        return -1;
    char line[64];
    std::snprintf(line, sizeof line, "\" ended with status %d", status);
    post(std::string("shell: \"") + command + line);
    return status;
}

} // namespace

PluginShell::~PluginShell() {
    std::lock_guard<std::mutex> guard(shellMutex);
    // Cleared under the mutex, so a later post from the plug-in's thread finds no callback and
    // drops its line.
    postLine = nullptr;
}

bool PluginShell::setUp(EventLoop& eventLoop, std::function<void(const std::string&)> postTo,
                        std::string& error) {
    int ends[2];
    // O_CLOEXEC keeps these ends out of the commands; the copies made by dup2 onto descriptors 0
    // to 2 lose the flag and stay open in the child.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    loop = &eventLoop;
    output = ends[0];
    // Non-blocking, so a read in the loop cannot wait once the pipe is empty.
    fcntl(output, F_SETFL, O_NONBLOCK);
    loop->watch(output, POLLIN, [this](short) {
        lines.readFrom(output,
                       [](const std::string& line) { eventLog.event("shell: %s", line.c_str()); });
    });
    std::lock_guard<std::mutex> guard(shellMutex);
    outputEnd = ends[1];
    postLine = std::move(postTo);
    return true;
}

void PluginShell::stop() {
    std::vector<pid_t> running;
    {
        std::lock_guard<std::mutex> guard(shellMutex);
        // swap takes the recorded groups and empties the shared list, so commands started after
        // this are not stopped by this call.
        running.swap(groups);
    }
    auto alive = [&running] {
        reapChildren(); // a zombie of a group would still answer signal 0
        bool any = false;
        for (pid_t group : running)
            any |= kill(-group, 0) == 0;
        return any;
    };
    for (pid_t group : running)
        kill(-group, SIGINT);
    // Up to 300 checks 10 ms apart, the 3 seconds that the log line names, ending early once no
    // group answers.
    for (int i = 0; i < 300 && alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // kill fails for a group that is gone, so the log names only the groups really killed.
    for (pid_t group : running)
        if (kill(-group, SIGKILL) == 0)
            eventLog.event("shell command group %d killed after 3 s", group);
    if (output >= 0) {
        // A last read takes the output written before the groups ended; then the descriptor leaves
        // the loop.
        lines.readFrom(output,
                       [](const std::string& line) { eventLog.event("shell: %s", line.c_str()); });
        loop->unwatch(output);
    }
}

} // namespace emulator

using emulator::logDescriptor;
using emulator::post;
using emulator::spawnShell;
using emulator::waitFor;

extern "C" int system(const char* command) {
    // A null command asks whether a shell exists; non-zero says yes.
    if (!command)
        return 1; // a shell is there
    post(std::string("shell: run \"") + command + "\"");
    int log = logDescriptor();
    pid_t pid = spawnShell(command, -1, log, log);
    return pid < 0 ? -1 : waitFor(pid, command);
}

// The receivers' C library takes "r" or "w" and nothing else (no "e" for close-on-exec): a
// plug-in that asks for more gets no pipe there, and none here.
extern "C" FILE* popen(const char* command, const char* mode) {
    bool reading = mode && mode[0] == 'r';
    // mode must be exactly "r" or "w".
    if (!command || !mode || (mode[0] != 'r' && mode[0] != 'w') || mode[1] != '\0') {
        errno = EINVAL;
        return nullptr;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return nullptr;
    post(std::string("shell: run \"") + command + "\"");
    int log = logDescriptor();
    // When reading, the pipe is the command's standard output and only its errors are logged; when
    // writing, the pipe is its standard input.
    pid_t pid =
        reading ? spawnShell(command, -1, ends[1], log) : spawnShell(command, ends[0], log, log);
    // The parent closes the child's end, so the reader sees end-of-file once the command exits.
    close(reading ? ends[1] : ends[0]);
    int mine = reading ? ends[0] : ends[1];
    FILE* stream = pid < 0 ? nullptr : fdopen(mine, reading ? "r" : "w");
    if (!stream) {
        close(mine);
        int status;
        // A command whose stream could not be made is waited for here, since no pclose will come
        // for it.
        if (pid > 0)
            emulator::takeChildStatus(pid, true, status);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(emulator::shellMutex);
    emulator::pipes[stream] = {pid, command};
    return stream;
}

extern "C" int pclose(FILE* stream) {
    std::pair<pid_t, std::string> shell;
    {
        std::lock_guard<std::mutex> guard(emulator::shellMutex);
        auto found = emulator::pipes.find(stream);
        // A stream that popen did not return gives -1 with ECHILD.
        if (found == emulator::pipes.end()) {
            errno = ECHILD;
            return -1;
        }
        shell = found->second;
        emulator::pipes.erase(found);
    }
    // Closing first ends a writing command's input, so it can finish before it is waited for.
    fclose(stream);
    return waitFor(shell.first, shell.second.c_str());
}
