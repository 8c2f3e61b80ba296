#include "control/single_instance.h"

#include "config/settings.h"
#include "control/daemon_control.h"
#include "control/daemon_files.h"
#include "platform/root_path.h"
#include "trace/tracer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

int startedFromBootScript() {
    // Process information is the real machine's, never rerooted.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", getppid());
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    char text[8192];
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // Arguments are NUL-separated: joining the first two makes "sh /etc/init.d/rcS" one text.
    size_t first = std::strlen(text);
    if (first < n)
        text[first] = ' ';
    return std::strstr(text, "rcS") ? 1 : 0;
}

bool isRunningCopy(int pid) {
    // A pid that survives in a file after its daemon died (kill -9, a power cut with /var on
    // flash) may belong to anything by now: boot sequences hand out the same pids every time.
    // Only a process whose command line names this program counts; a zombie has none. This very
    // process never counts, since it may have been given the old copy's pid.
    if (pid <= 0 || pid == getpid())
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char program[4096];
    size_t n = std::fread(program, 1, sizeof program - 1, file);
    std::fclose(file);
    program[n] = '\0'; // the first argument ends at its own NUL
    const char* slash = std::strrchr(program, '/');
    const char* name = slash ? slash + 1 : program;
    return n > 0 && std::strcmp(name, program_invocation_short_name) == 0;
}

int pidFileOwner() {
    FILE* file = std::fopen(platform::RootedPath(pidFilePath), "r");
    if (!file)
        return 0;
    int pid = 0, stamp = 0;
    int fields = std::fscanf(file, "Pid: %d Time: %d", &pid, &stamp);
    std::fclose(file);
    if (fields != 2 || pid <= 0)
        return 0;
    return isRunningCopy(pid) ? pid : 0;
}

void checkKillScript() {
    FILE* file = std::fopen(platform::RootedPath(killScriptPath), "r");
    if (!file)
        return;
    char line[128];
    int pid = 0;
    while (pid == 0 && std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "kill -USR2 %d", &pid) != 1)
            pid = 0;
    std::fclose(file);
    if (!isRunningCopy(pid))
        return;
    tracer.setSink(settings.traceSink);
    tracer.log(0, "One copy of quilp_text already running !!");
    std::exit(ownEndCode);
}

int writePidFile() {
    FILE* file = std::fopen(platform::RootedPath(pidFilePath), "w");
    if (!file) {
        tracer.log(0, "Cannot write the pid file '%s'", pidFilePath);
        return -1;
    }
    std::fprintf(file, "Pid: %d Time: %d\n", getpid(), static_cast<int>(time(nullptr)));
    return std::fclose(file) == 0 ? 0 : -1;
}
