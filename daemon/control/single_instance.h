#pragma once
// Only one copy of the daemon runs: a new one finds the running one through its pid file, or,
// when that is gone, through its kill script.

// 1 when the parent's first two arguments contain "rcS" (started by the boot script).
int startedFromBootScript();
// Whether pid is another live process of this program (the same program name in its command line).
bool isRunningCopy(int pid);
// The pid in the pid file when that process is a running copy, else 0.
int pidFileOwner();
// Returns when the kill script names no running copy; otherwise traces and exits with status
// ownEndCode.
void checkKillScript();
// "Pid: %d Time: %d\n"; returns -1 when the file cannot be written.
int writePidFile();
