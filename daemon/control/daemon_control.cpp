#include "control/daemon_control.h"

#include "config/config_reader.h"
#include "control/banner.h"
#include "control/daemon_files.h"
#include "control/signals.h"
#include "control/status_report.h"
#include "control/timer_list.h"
#include "display/font_loader.h"
#include "display/renderer.h"
#include "display/screen_rows.h"
#include "stream/subtitle_session.h"
#include "trace/tracer.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

void serviceSignalRequests() {
    uint32_t requests = takeSignalRequests();
    if (requests & RequestFatal)
        onFatalSignal();
    if (requests & RequestTerminate)
        terminate(terminationSignal());
    if (requests & RequestReread)
        onReread();
    if (requests & RequestStatus)
        onStatusRequest();
    if (requests & RequestAlarm)
        timerList.onAlarm();
}

void terminate(int reason) {
    ignoreTerminationSignals();
    if (reason != ownEndCode)
        tracer.log(3, "Somebody want me to die");
    removeBanner();
    endSubtitleSession();
    endRenderer();
    removeDaemonFiles();
    // The font thread has long finished its one load; joining it lets it end cleanly.
    fontLoader.joinThread();
    std::exit(0);
}

void onFatalSignal() {
    tracer.reportFatal(FatalCoreDump);
    tracer.mainLoopWait();
    tracer.mainLoopWait();
    terminate(ownEndCode);
}

void onMemoryFault() {
    thread_local bool handling = false;
    static std::atomic<bool> taken{false};
    if (handling) {
        // A fault on the way out: the files at least go.
        removeDaemonFiles();
        _exit(0);
    }
    if (taken.exchange(true)) {
        for (;;)
            pause(); // another thread that faulted is ending the process
    }
    handling = true;
    // A fault on the way out must reach this handler again, which then removes the files at least,
    // rather than kill the process with them left behind.
    sigset_t faults;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    ignoreTerminationSignals();
    tracer.reportFault(FatalCoreDump);
    tracer.waitAfterFault();
    tracer.waitAfterFault();
    if (Renderer* screen = renderer)
        screen->shutDownAfterFault();
    removeDaemonFiles();
    tracer.closeAfterFault();
    _exit(0);
}

void onReread() {
    tracer.log(2, "USR1 signal received");
    readConfig(1);
}

void onStatusRequest() {
    writeStatusReport(statusFilePath);
}
