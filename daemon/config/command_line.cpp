/*
 * Applies the options to the shared settings in the order getopt returns them, and records the
 * name of each option for the setting trace. "-k" and "-r" signal the copy named by the pid file
 * and exit, while "-h" prints the usage lines and exits.
 */
#include "config/command_line.h"

#include "config/settings.h"
#include "control/single_instance.h"
#include "version.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Stores the value, names the option for the trace and traces the setting at level 1.
void applyNumber(SharedValue<int>& field, const char* name, int value) {
    field = value;
    replaceString(settings.optionName, name);
    traceSetting(1, nullptr, value);
}

// "-k": stop the running copy and wait up to 15 seconds for its pid file to go.
[[noreturn]] void stopRunningCopy() {
    int pid = pidFileOwner();
    // A pid of 0 means no running copy was found, which gives exit status 1.
    if (pid == 0)
        std::exit(1);
    kill(pid, SIGUSR2);
    // Checks once a second and exits with 0 whether or not the pid file went away within the 15
    // seconds.
    for (int second = 0; second < 15; ++second) {
        sleep(1);
        if (pidFileOwner() == 0)
            break;
    }
    std::exit(0);
}

// "-r": ask the running copy to re-read its configuration.
[[noreturn]] void rereadRunningCopy() {
    int pid = pidFileOwner();
    if (pid == 0)
        std::exit(1);
    kill(pid, SIGUSR1);
    // Waits one second after the signal. The exit status 0 does not confirm that the re-read
    // happened.
    sleep(1);
    std::exit(0);
}

} // namespace

void usage() {
    std::printf("quilp_text vers %s (%s)\n", QUILP_VERSION, QUILP_BUILD_DATE);
    static const char* const lines[] = {
        " usage: quilp_text [options]",
        "    options can be:",
        "  -h       : this help",
        "  -f       : start as a forground job",
        "  -b       : start as a background job (default)",
        "  -k       : will stop executing quilp_text",
        "  -r       : will reread some parameters in the configfile",
        "  -d <num> : trace level [0-3]",
        "  -l <lang>: set language",
        "  -v       : set output to stdout instead of console",
        "            (will force forground)",
    };
    for (const char* line : lines)
        std::printf("%s\n", line);
    std::fflush(stdout);
}

int parseCommandLine(int argc, char** argv) {
    int option;
    while ((option = getopt(argc, argv, "bd:fhl:vkr")) != -1) {
        switch (option) {
        case 'b':
            applyNumber(settings.background, "background", 1);
            break;
        case 'f':
            applyNumber(settings.background, "background", 0);
            break;
        case 'd':
            // No end pointer is checked, so text without leading digits gives level 0.
            applyNumber(settings.traceLevel, "-d",
                        static_cast<int>(std::strtol(optarg, nullptr, 10)));
            break;
        case 'l':
            replaceString(settings.language, optarg);
            replaceString(settings.optionName, "-l");
            traceSetting(1, settings.language, 0);
            break;
        case 'v':
            // Clears background directly, so "-v" forces the foreground even after "-b". A later
            // "-b" still switches it back.
            settings.background = 0;
            applyNumber(settings.traceSink, "-v", SinkStderr);
            break;
        case 'h':
            usage();
            std::exit(0);
        case 'k':
            // No break is needed here, since both calls never return.
            stopRunningCopy();
        case 'r':
            rereadRunningCopy();
        default:
            // An unknown option is skipped and parsing carries on.
            break; // getopt has already named the unknown option on standard error
        }
    }
    // Returns 1 on every path that comes back.
    return 1;
}
