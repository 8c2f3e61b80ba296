#pragma once
// The emulator is the subreaper of everything it starts. A daemon that forks into the background
// loses its parent at once; when it is killed later, its parent must reap it, or its pid stays
// taken by a zombie that signal 0 still finds, and a new start reads the old pid file as a copy
// that runs. With the emulator as that parent, nothing depends on the machine's init.
//
// Children the emulator waits for itself (its command, the plug-in's shell commands) are started
// through startAwaitedChild and their status is kept for takeChildStatus; every other process of
// the root that ends is reaped and logged.

#include <functional>
#include <sys/types.h>

namespace emulator {

void becomeSubreaper();
// Runs start (which forks or spawns and returns the child's pid, or -1) so that the reaper cannot
// take the child's status before it is known as awaited. Any thread.
pid_t startAwaitedChild(const std::function<pid_t()>& start);
// The wait status of an awaited child that has ended: false while it runs (at once unless block),
// and when it is no child of this process.
bool takeChildStatus(pid_t pid, bool block, int& status);
// Reaps every child that has ended.
void reapChildren();

} // namespace emulator
