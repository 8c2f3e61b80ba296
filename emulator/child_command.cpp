/*
 * Runs a command as the leader of its own process group, with its standard output and error fed
 * through one pipe into the event loop and logged line by line. start() forks. The child clears
 * its signal mask, restores SIGPIPE and points stdin at /dev/null before exec. tick() notes the
 * exit status once it is there. stop() sends SIGINT to the group, waits up to 3 s, kills what is
 * left, then reaps the leader and reads the pipe's last lines.
 */
#include "emulator/child_command.h"

#include "emulator/child_reaper.h"
#include "emulator/event_log.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace emulator {

std::string emulatorFolder() {
    char self[PATH_MAX];
    // readlink adds no terminating NUL, so only the n bytes it returns are used.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    std::string path(self, static_cast<size_t>(n));
    // If there is no slash, rfind gives npos and npos + 1 is 0, so the result is "".
    return path.substr(0, path.rfind('/') + 1);
}

std::string besideEmulator(const std::string& program) {
    std::string folder = emulatorFolder();
    std::string candidate = folder + program;
    // Falling back to the bare name lets execvp search PATH.
    return !folder.empty() && access(candidate.c_str(), X_OK) == 0 ? candidate : program;
}

bool ChildCommand::start(const std::vector<std::string>& argv, const std::string& root,
                         EventLoop& eventLoop, std::string& error) {
    loop = &eventLoop;
    int pipeEnds[2];
    // Close-on-exec keeps these ends out of other programs; the dup2 copies made in the child do
    // not inherit it, so the command's output stays open across exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::string program =
        argv[0].find('/') == std::string::npos ? besideEmulator(argv[0]) : argv[0];
    pid = startAwaitedChild([] { return fork(); });
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Both the child and the parent call setpgid, so the group exists whichever of the two
        // runs first.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL); // not outlive an emulator that is killed
        sigset_t none;
        sigemptyset(&none);
        // The mask is inherited across fork; clearing it lets the command receive the SIGINT that
        // stop() sends.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        if (in > 2)
            close(in);
        setenv("QUILP_ROOT", root.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // The resolved path replaces the name the caller gave.
        args[0] = const_cast<char*>(program.c_str());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        // _exit skips the exit handlers and does not flush stdio buffers copied from the parent;
        // 127 is the status for a command that could not run.
        _exit(127);
    }
    setpgid(pid, pid);
    // The parent's write end must be closed, or end of file would never arrive.
    close(pipeEnds[1]);
    output = pipeEnds[0];
    // Non-blocking, so that reading never stalls the event loop.
    fcntl(output, F_SETFL, O_NONBLOCK);
    loop->watch(output, POLLIN, [this](short) { readable(); });
    eventLog.event("command started: %s (pid %d)", program.c_str(), pid);
    return true;
}

void ChildCommand::readable() {
    auto log = [](const std::string& line) { eventLog.event("command: %s", line.c_str()); };
    // The end of the output comes when every writer is gone, the daemon in the background included.
    if (lines.readFrom(output, log) == 0) {
        lines.finish(log);
        loop->unwatch(output);
        close(output);
        output = -1;
    }
}

void ChildCommand::tick() {
    int status;
    // exited makes only the first status count. A status taken after stop() began is never a
    // failure.
    if (pid > 0 && !exited && takeChildStatus(pid, false, status)) {
        exited = true;
        failedOnItsOwn = !stopping && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (WIFEXITED(status))
            eventLog.event("command exited with status %d", WEXITSTATUS(status));
        else
            eventLog.event("command ended by signal %d", WTERMSIG(status));
    }
}

void ChildCommand::stop() {
    if (pid <= 0)
        return;
    // This runs before stopping is set, so an end that already happened is judged as the command's
    // own.
    tick(); // an end that came before this stop is the command's own
    stopping = true;
    if (kill(-pid, SIGINT) == 0) {
        // 300 rounds of 10 ms: the 3 seconds.
        for (int i = 0; i < 300 && kill(-pid, 0) == 0; ++i) {
            tick();
            reapChildren(); // a zombie of the group would still answer signal 0
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // SIGKILL succeeds only if some member of the group was still there after the wait.
        if (kill(-pid, SIGKILL) == 0)
            eventLog.event("command group killed after 3 s");
    }
    tick();
    int status;
    // Waits for the leader only if tick() has not already taken its status.
    if (!exited)
        takeChildStatus(pid, true, status);
    if (output >= 0) {
        // readable() may close the pipe itself, hence the second check.
        readable(); // the last lines it wrote
        if (output >= 0) {
            loop->unwatch(output);
            close(output);
        }
    }
    output = -1;
    // A pid of -1 makes a later stop(), such as the destructor's, return at once.
    pid = -1;
}

} // namespace emulator
