/*
 * Turns a fatal signal raised during a plug-in call into a report on standard error and an exit
 * with 128 plus the signal's number. watchForPluginCrashes installs one handler for five signals,
 * keeping each earlier action, and gives the calling thread an alternate stack. A PluginCall
 * records the plug-in's name and thread and raises the flag that the handler reads. Outside such a
 * call, or on another thread, the handler puts the earlier action back and returns.
 */
#include "emulator/plugin_crash.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace emulator {

namespace {

// previous[i] keeps the action that was in place for crashSignals[i], and the handler restores it
// by that same index.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previous[sizeof crashSignals / sizeof *crashSignals];

std::atomic<bool> inPluginCall{false};
pthread_t callingThread;
char pluginName[256];

const char* describe(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "segmentation fault (SIGSEGV)";
    case SIGBUS:
        return "bus error (SIGBUS)";
    case SIGILL:
        return "illegal instruction (SIGILL)";
    case SIGFPE:
        return "arithmetic fault (SIGFPE)";
    default:
        return "aborted (SIGABRT)";
    }
}

// Only async-signal-safe calls in here.
void onCrash(int signal) {
    if (!inPluginCall.load() || !pthread_equal(pthread_self(), callingThread)) {
        for (size_t i = 0; i < sizeof crashSignals / sizeof *crashSignals; ++i)
            if (crashSignals[i] == signal)
                sigaction(signal, &previous[i], nullptr);
        return; // the fault comes again, to the handler it had before
    }
    const char* parts[] = {"quilp_emu: the plug-in ", pluginName,
                           " crashed in plugin_exec: ", describe(signal),
                           "; the host ends with it\n"};
    for (const char* part : parts)
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0)
            break;
    // _exit rather than exit, since only async-signal-safe calls may run here; SIGSEGV (11), for
    // example, gives the status 139.
    _exit(128 + signal);
}

} // namespace

void watchForPluginCrashes() {
    static std::atomic<bool> installed{false};
    // exchange lets only the first caller install the handlers; every call still goes on to give
    // its own thread an alternate stack.
    if (!installed.exchange(true)) {
        struct sigaction action = {};
        action.sa_handler = onCrash;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < sizeof crashSignals / sizeof *crashSignals; ++i)
            sigaction(crashSignals[i], &action, &previous[i]);
    }
    // A thread that has one already (a sanitizer gives every thread its own) keeps it.
    stack_t stack = {};
    // A clear SS_DISABLE means the thread has an alternate stack already; a failed query also
    // leaves things as they are.
    if (sigaltstack(nullptr, &stack) != 0 || !(stack.ss_flags & SS_DISABLE))
        return;
    constexpr size_t size = 64 * 1024;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

PluginCall::PluginCall(const std::string& name) {
    // The last byte of pluginName is never written, so it stays zero and the name is always
    // terminated, cut at 255 bytes.
    std::strncpy(pluginName, name.c_str(), sizeof pluginName - 1);
    callingThread = pthread_self();
    // Set after the name and thread, so a handler that sees the flag finds both already in place.
    inPluginCall.store(true);
}

PluginCall::~PluginCall() {
    inPluginCall.store(false);
}

} // namespace emulator
