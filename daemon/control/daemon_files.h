#pragma once
// The files through which other programs find and signal the daemon.

#include "common/daemon_paths.h"

// The kill script, then the re-read script; a script that cannot be created is traced and skipped.
void writeHelperScripts();
// One script: "#! /bin/sh", the command followed by the pid, the "created by" comment. The
// set-user-id mode is set on the open descriptor before anything is written.
int writeHelperScript(const char* receiverPath, const char* command, int pid);
// Works out where the daemon's five files are under the root, once, so that removing them
// needs nothing but unlink: after a memory fault they are removed from a signal handler.
void prepareDaemonFileRemoval();
// Removes the daemon's five files in the order termination removes them; failures are ignored.
// Async-signal-safe once prepared.
void removeDaemonFiles();
// Whether the suspend marker exists.
bool suspendMarkerExists();
