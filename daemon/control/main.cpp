// The daemon's start-up, in the order that lets a second copy, a boot-time start with autostart
// off and the informational options end the process before anything is written.

#include "config/config_reader.h"
#include "config/settings.h"
#include "control/command_line.h"
#include "control/daemon_control.h"
#include "control/daemon_files.h"
#include "control/fatal_row.h"
#include "control/main_loop.h"
#include "control/signals.h"
#include "control/single_instance.h"
#include "control/timer_list.h"
#include "display/font_loader.h"
#include "display/renderer.h"
#include "platform/root_path.h"
#include "service/pmt_watch.h"
#include "trace/tracer.h"
#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The status of a start refused because QUILP_ROOT names no folder.
constexpr int missingRootError = 78;

// A root that is not there would leave the daemon running without its pid file and scripts, so
// that nothing could find and stop it.
bool rootIsUsable() {
    const char* root = platform::receiverRoot();
    struct stat info;
    if (root[0] == '\0' || (stat(root, &info) == 0 && S_ISDIR(info.st_mode)))
        return true;
    std::fprintf(stderr, "quilp_text: QUILP_ROOT names '%s', which is not a folder\n", root);
    return false;
}

// The background child closes every inherited descriptor. The standard streams are then opened
// on /dev/null, so that a stray write to them cannot land in a file the daemon opens later.
void detachDescriptors() {
    for (int fd = 0; fd < 256; ++fd)
        close(fd);
    int null = open("/dev/null", O_RDWR);
    if (null == 0) {
        dup2(0, 1);
        dup2(0, 2);
    }
}

void goToBackground() {
    pid_t child = fork();
    if (child > 0) {
        tracer.log(1, "I've been ordered background so ....");
        sleep(1);
        std::exit(0);
    }
    if (settings.traceSink == SinkStderr) {
        tracer.log(1, "Output is forced from console");
        settings.traceSink = SinkSerial;
    }
    detachDescriptors();
}

} // namespace

int main(int argc, char** argv) {
    if (!rootIsUsable())
        return missingRootError;
    installTerminationHandlers();
    tracer.setFatalDisplay(fatalRowDisplay());
    int bootScriptStart = startedFromBootScript();
    tracer.log(1, "Start: %s", QUILP_VERSION_TEXT);
    readConfig(0);
    if (bootScriptStart && settings.atBoot == 0)
        return 0;
    parseCommandLine(argc, argv);
    if (pidFileOwner() != 0) {
        tracer.setSink(settings.traceSink);
        tracer.log(0, "One copy of quilp_text already running");
        return 1;
    }
    checkKillScript();
    if (settings.background == 1)
        goToBackground();
    installRuntimeHandlers(onMemoryFault);
    writePidFile();
    tracer.setSink(settings.traceSink);
    startFontThread();
    pmtWatch.start();
    writeHelperScripts();
    Renderer* screen = new Renderer(settings);
    renderer = screen; // published: the worker threads may report on screen from now on
    RenderMessage* clear = screen->allocMessage();
    clear->type = ClearScreen;
    screen->postMessage(clear);
    timerList.started = static_cast<int32_t>(time(nullptr));
    // The sessions read the daemon's own settings, so that a re-read applies to them at once.
    runMainLoop({*screen, settings});
}
