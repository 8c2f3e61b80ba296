/*
 * Keeps the emulator's own waits on children and the catch-all reaper from taking each other's
 * exit statuses. startAwaitedChild enters a child in awaited under reaperLock, so no waitpid can
 * run before the child is known. reapChildren parks the statuses of awaited children in ended and
 * logs all others. takeChildStatus looks in ended first and only then polls waitpid itself. Both
 * waitpid calls run under the one lock, so a status reaches exactly one of them.
 */
#include "emulator/child_reaper.h"

#include "emulator/event_log.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace emulator {

namespace {

std::mutex reaperLock; // held across every waitpid, so that a status is never taken twice
std::set<pid_t> awaited;
std::map<pid_t, int> ended; // statuses of awaited children the reaper took first

} // namespace

void becomeSubreaper() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

pid_t startAwaitedChild(const std::function<pid_t()>& start) {
    std::lock_guard<std::mutex> guard(reaperLock);
    pid_t pid = start();
    if (pid > 0)
        awaited.insert(pid);
    return pid;
}

bool takeChildStatus(pid_t pid, bool block, int& status) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(reaperLock);
            auto found = ended.find(pid);
            if (found != ended.end()) {
                status = found->second;
                ended.erase(found);
                awaited.erase(pid);
                return true;
            }
            pid_t result = waitpid(pid, &status, WNOHANG);
            if (result == pid || (result < 0 && errno != EINTR)) {
                awaited.erase(pid);
                return result == pid;
            }
        }
        if (!block)
            return false;
        // The lock is released while sleeping, so reapChildren can run between tries; a status it
        // takes meanwhile is found in ended on the next pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void reapChildren() {
    std::lock_guard<std::mutex> guard(reaperLock);
    int status;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
        if (awaited.count(pid)) {
            ended[pid] = status;
            continue;
        }
        if (WIFEXITED(status))
            eventLog.event("reaped process %d, ended with status %d", pid, WEXITSTATUS(status));
        else
            eventLog.event("reaped process %d, ended by signal %d", pid, WTERMSIG(status));
    }
}

} // namespace emulator
