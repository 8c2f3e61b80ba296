#pragma once
// Signal handlers of the daemon. Each one only records its request and wakes the main loop,
// which does the work (re-read, status report, timers, termination) on the main thread, where
// no lock can be held by the code the signal interrupted. The one exception is a real memory
// fault, which the faulted thread handles itself (onMemoryFault).

#include <cstdint>

enum SignalRequest : uint32_t {
    RequestTerminate = 1, // SIGUSR2, SIGINT, SIGTERM, SIGHUP
    RequestReread = 2,    // SIGUSR1
    RequestStatus = 4,    // SIGCHLD
    RequestAlarm = 8,     // SIGALRM
    RequestFatal = 16,    // SIGSEGV
};

// The signals that end the daemon cleanly. Besides the two its own tools send, a receiver's
// shutdown sends SIGTERM to every process and a closing terminal SIGHUP: ended by either without
// its clean-up, the daemon would leave its rows and, on the flash that survives a reboot, a kill
// script naming a pid that the next boot hands to another process.
#include <csignal>
constexpr int terminationSignals[] = {SIGUSR2, SIGINT, SIGTERM, SIGHUP};

// Start-up step 1: the termination signals.
void installTerminationHandlers();
// So that a second request cannot interrupt the clean-up.
void ignoreTerminationSignals();
// Start-up step 10: SIGUSR1, SIGCHLD and SIGSEGV; also opens the wake-up pipe. A real memory
// fault (not a SIGSEGV another process sends) runs onMemoryFault on the thread that faulted; it
// must not return, as the faulting instruction would only fault again.
void installRuntimeHandlers(void (*onMemoryFault)());
// Installed by the timer list whenever its clock starts.
void installAlarmHandler();
// Takes and clears the recorded requests.
uint32_t takeSignalRequests();
// The signal behind the last RequestTerminate.
int terminationSignal();
