#pragma once
// The work behind the daemon's signals, done on the main thread.

// Runs what the signal handlers recorded since the last call. Does not return after a
// termination or fatal request.
void serviceSignalRequests();

// Clean-up and exit with status 0; reason is the signal, or 76 after a fatal signal.
[[noreturn]] void terminate(int reason);
// "Core dump" on screen and in the trace, two ticks to let them out, then terminate(76).
[[noreturn]] void onFatalSignal();
// Re-reads the daemon's configuration file.
void onReread();
// Writes the status report file.
void onStatusRequest();
