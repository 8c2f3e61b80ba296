/*
 * Writes the helper scripts that signal this process by pid and removes the daemon's five files.
 * Paths are resolved under the root once into a static table, so removal needs only unlink and can
 * run from a memory-fault handler.
 */
#include "control/daemon_files.h"

#include "platform/root_path.h"
#include "trace/tracer.h"
#include "version.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

int writeHelperScript(const char* receiverPath, const char* command, int pid) {
    platform::RootedPath path(receiverPath);
    FILE* script = std::fopen(path, "w");
    if (!script) {
        tracer.log(1, "Cannot create the tmpfile '%s'", receiverPath);
        return -1;
    }
    fchmod(fileno(script), 04755);
    std::fputs("#! /bin/sh\n", script);
    std::fprintf(script, "%s %d", command, pid);
    std::fprintf(script, "\n# created by %s\n", QUILP_VERSION_TEXT);
    // A write error may only show at fclose, so its result decides the return.
    return std::fclose(script) == 0 ? 0 : -1;
}

void writeHelperScripts() {
    writeHelperScript(killScriptPath, "kill -USR2", getpid());
    writeHelperScript(rereadScriptPath, "kill -USR1", getpid());
}

namespace {

const char* const daemonFiles[] = {rereadScriptPath, statusFilePath, suspendMarkerPath,
                                   killScriptPath, pidFilePath};
char hostPaths[std::size(daemonFiles)][PATH_MAX];
std::atomic<bool> prepared{false};

} // namespace

void prepareDaemonFileRemoval() {
    for (size_t i = 0; i < std::size(daemonFiles); ++i)
        std::snprintf(hostPaths[i], sizeof hostPaths[i], "%s",
                      platform::RootedPath(daemonFiles[i]).c_str());
    prepared.store(true, std::memory_order_release);
}

void removeDaemonFiles() {
    // Unprepared, the paths are resolved here first. The release store on prepared follows the
    // full table, so an acquiring reader sees every path.
    if (!prepared.load(std::memory_order_acquire))
        prepareDaemonFileRemoval();
    for (const char* path : hostPaths)
        if (path[0] != '\0')
            unlink(path);
}

bool suspendMarkerExists() {
    return access(platform::RootedPath(suspendMarkerPath), F_OK) == 0;
}
