#pragma once
// Signal handlers of the daemon. Each one only records its request and wakes the main loop,
// which does the work (re-read, status report, timers, termination) on the main thread, where
// no lock can be held by the code the signal interrupted. The one exception is a real memory
// fault, which the faulted thread handles itself (onMemoryFault).

#include <cstdint>

enum SignalRequest : uint32_t {
    RequestTerminate = 1, // SIGUSR2, SIGINT
    RequestReread = 2,    // SIGUSR1
    RequestStatus = 4,    // SIGCHLD
    RequestAlarm = 8,     // SIGALRM
    RequestFatal = 16,    // SIGSEGV
};

// Start-up step 1: SIGUSR2 and SIGINT.
void installTerminationHandlers();
// Start-up step 10: SIGUSR1, SIGCHLD and SIGSEGV; also opens the wake-up pipe.
void installRuntimeHandlers();
// Installed by the timer list whenever its clock starts.
void installAlarmHandler();
// Takes and clears the recorded requests.
uint32_t takeSignalRequests();
// The signal behind the last RequestTerminate.
int terminationSignal();

// Creates a worker thread with the asynchronous signals blocked in it, so that they reach the
// main thread and end its wait at once. Returns 0 or the pthread error number.
#include <pthread.h>
int startWorkerThread(pthread_t* thread, void* (*body)(void*), void* argument);
