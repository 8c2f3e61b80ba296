#pragma once
// The work behind the daemon's signals, done on the main thread.

// Runs what the signal handlers recorded since the last call. Does not return after a
// termination or fatal request.
void serviceSignalRequests();

// The daemon's own code for an end it decides itself: the exit status of a copy that finds another
// one running, and terminate's reason after a fatal signal. No signal has that number, so it also
// tells terminate not to trace the request to die.
constexpr int ownEndCode = 76;

// Clean-up and exit with status 0; reason is the signal, or ownEndCode after a fatal signal.
[[noreturn]] void terminate(int reason);
// "Core dump" on screen and in the trace, two waits of the main loop to let them out, then
// terminate(ownEndCode).
[[noreturn]] void onFatalSignal();
// The same after a real memory fault, run by the faulted thread in its signal handler. That
// thread may hold any lock for good, and the main thread may be waiting for one of them, so the
// way out joins no thread, waits for no lock longer than a moment and allocates nothing: the
// report, the rows cleared, the five files removed and the trace written out, then exit status
// 0. The decoding session is left to the exit, which closes its descriptors.
[[noreturn]] void onMemoryFault();
// Re-reads the daemon's configuration file.
void onReread();
// Writes the status report file.
void onStatusRequest();
