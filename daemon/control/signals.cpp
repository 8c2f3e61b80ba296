#include "control/signals.h"

#include "base/wakeup.h"
#include "control/daemon_files.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<uint32_t> pendingRequests{0};
std::atomic<int> lastTerminationSignal{0};
std::atomic<void (*)()> memoryFaultHandler{nullptr};

void record(uint32_t request) {
    pendingRequests.fetch_or(request, std::memory_order_relaxed);
    wakeMainLoop();
}

void onTerminate(int signalNumber) {
    lastTerminationSignal.store(signalNumber, std::memory_order_relaxed);
    record(RequestTerminate);
}

void onReread(int) {
    record(RequestReread);
}
void onStatusRequest(int) {
    record(RequestStatus);
}
void onAlarm(int) {
    record(RequestAlarm);
}

void onSegmentationFault(int, siginfo_t* info, void*) {
    // A SIGSEGV sent by another process is a request like any other.
    if (info->si_code <= 0) {
        record(RequestFatal);
        return;
    }
    // A real fault cannot be returned from: the instruction would fault again. The thread that
    // faulted ends the process itself, as the main thread may be waiting for what it holds.
    if (void (*handler)() = memoryFaultHandler.load(std::memory_order_relaxed))
        handler();
    // Without a handler the fault takes the default action: the process ends with it.
    signal(SIGSEGV, SIG_DFL);
}

void install(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

void installTerminationHandlers() {
    for (int s : terminationSignals)
        install(s, onTerminate);
}

void ignoreTerminationSignals() {
    for (int s : terminationSignals)
        signal(s, SIG_IGN);
}

void installRuntimeHandlers(void (*onMemoryFault)()) {
    memoryFaultHandler.store(onMemoryFault, std::memory_order_relaxed);
    openWakeup();
    install(SIGUSR1, onReread);
    install(SIGCHLD, onStatusRequest);
    prepareDaemonFileRemoval(); // the way out after a fault only unlinks them
    struct sigaction action = {};
    action.sa_sigaction = onSegmentationFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGSEGV, &action, nullptr);
}

void installAlarmHandler() {
    install(SIGALRM, onAlarm);
}

uint32_t takeSignalRequests() {
    // Emptied first, so that a signal arriving after this leaves its byte for the next wait;
    // a byte left behind would end every later wait at once and spin the main loop.
    drainWakeup();
    return pendingRequests.exchange(0, std::memory_order_relaxed);
}

int terminationSignal() {
    return lastTerminationSignal.load(std::memory_order_relaxed);
}
