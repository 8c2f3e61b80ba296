/*
 * Finds the daemon's program, tests whether the process named in the pid file is alive, creates or
 * removes the suspend marker, and runs programs through the shell. Each file path is used in its
 * rooted form. shell_command wraps the path in single quotes and keeps counting bytes past the
 * buffer, so its result tells whether the whole command fit. run_program refuses to run a command
 * that was cut.
 */
#include "plugin/daemon_process.h"

#include "common/daemon_paths.h"
#include "platform/root_path.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

const char* find_daemon_program(char* path, size_t size) {
    for (const char* candidate : {"/var/bin/quilp_text", "/bin/quilp_text"}) {
        platform::RootedPath program(candidate);
        // A candidate counts only when it is executable and its whole path fits in `path`;
        // otherwise the next candidate is tried.
        if (program.valid() && access(program, X_OK) == 0 &&
            std::snprintf(path, size, "%s", program.c_str()) < static_cast<int>(size))
            return path;
    }
    return nullptr;
}

bool daemon_running() {
    FILE* file = std::fopen(platform::RootedPath(pidFilePath), "re");
    if (!file)
        return false;
    int pid = 0, started = 0;
    // Both numbers must parse, or the daemon counts as not running.
    bool read = std::fscanf(file, "Pid: %d Time: %d", &pid, &started) == 2;
    std::fclose(file);
    // Signal 0 to 0 or -1 would test the host's own process group or every process.
    return read && pid > 0 && kill(pid, 0) == 0;
}

bool create_suspend_marker() {
    // Without O_TRUNC, a marker that already exists is kept as it is and counts as made.
    int fd = open(platform::RootedPath(suspendMarkerPath), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void remove_suspend_marker() {
    unlink(platform::RootedPath(suspendMarkerPath));
}

bool shell_command(char* command, size_t size, const char* program, const char* option) {
    size_t used = 0;
    // Bytes are stored only while one is left for the NUL, but `used` counts on, so it ends at the
    // full length.
    auto put = [&](char c) {
        if (used + 1 < size)
            command[used] = c;
        ++used;
    };
    put('\'');
    for (const char* c = program; *c; ++c) {
        // For example, a'b becomes 'a'\''b'.
        if (*c == '\'') { // end the quote, an escaped quote, quote again
            put('\'');
            put('\\');
            put('\'');
        }
        put(*c);
    }
    put('\'');
    // The option is not quoted, so the shell splits and reads it.
    if (option) {
        put(' ');
        for (const char* c = option; *c; ++c)
            put(*c);
    }
    if (size > 0)
        command[used < size ? used : size - 1] = '\0';
    return used < size;
}

int run_program(const char* program, const char* option) {
    char command[4 * 4096 + 16];
    if (!shell_command(command, sizeof command, program, option))
        return -1;
    return std::system(command);
}

void run_reread_script() {
    platform::RootedPath script(rereadScriptPath);
    if (script.valid() && access(script, X_OK) == 0)
        run_program(script);
}
