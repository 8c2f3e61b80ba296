#pragma once
// Boot autostart: the receiver's boot script "/etc/init.d/rcS" runs the user start-up file
// "/var/etc/init"; set_boot puts one line that starts the daemon at the top of that file, unless
// the boot script starts the daemon itself. Nothing ever removes the line: a daemon started at
// boot with "at_boot: off" ends by itself.

#include <cstdio>

class FileReplacement;
struct FileFailure;

extern const char* const autostartLine;

// Returns 0 when the start-up file holds the autostart line on top (or the boot script starts
// the daemon), -1 when a file could not be read or the start-up file could not be rewritten; it
// is then left unchanged and failure tells why.
int set_boot(FileFailure& failure);

// True when a line of the boot script names "/var/bin/quilp_text".
bool boot_script_starts_daemon(FILE* bootScript);
// Copies the lines of the start-up file that do not name "quilp_text"; false on a read error.
bool copy_startup_lines(FILE* startup, FileReplacement& output);
