#pragma once
// How the plug-in meets the daemon: by running its program, by its files and by signals.

#include <cstddef>

// The daemon's program as a host path: "/var/bin/quilp_text", or "/bin/quilp_text" when the
// first is not executable; null when neither is. `path` holds it.
const char* find_daemon_program(char* path, size_t size);

// True when the pid file names a live process.
bool daemon_running();

// The suspend marker: while it exists the daemon does not follow a change of programme.
// Creating it returns false when it could not be made.
bool create_suspend_marker();
void remove_suspend_marker();

// Runs a program (a host path) with an optional option through the shell; the path is quoted,
// so a root folder with blanks or quotes in its name is no problem.
int run_program(const char* program, const char* option = nullptr);
// Runs the re-read script, when it is executable: the daemon then re-reads its configuration.
void run_reread_script();

// A shell command of the program path and option; false when it does not fit.
bool shell_command(char* command, size_t size, const char* program, const char* option);
