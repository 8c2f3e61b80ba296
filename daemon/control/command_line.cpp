#include "control/command_line.h"

#include "config/settings.h"
#include "control/single_instance.h"
#include "version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void applyNumber(SharedValue<int>& field, const char* name, int value) {
    field = value;
    replaceString(settings.optionName, name);
    traceSetting(1, nullptr, value);
}

// The copy to signal for "-k" and "-r"; without one, says so and ends with status 1.
int runningCopyOrExit() {
    int pid = pidFileOwner();
    if (pid != 0)
        return pid;
    std::fprintf(stderr, "No copy of quilp_text is running\n");
    std::exit(1);
}

// "-k": stop the running copy and wait up to 15 seconds for its pid file to go.
[[noreturn]] void stopRunningCopy() {
    kill(runningCopyOrExit(), SIGUSR2);
    for (int second = 0; second < 15; ++second) {
        sleep(1);
        if (pidFileOwner() == 0)
            break;
    }
    std::exit(0);
}

// "-r": ask the running copy to re-read its configuration.
[[noreturn]] void rereadRunningCopy() {
    kill(runningCopyOrExit(), SIGUSR1);
    sleep(1);
    std::exit(0);
}

// The whole of a trace level's text, 0..3.
bool traceLevelText(const char* text, int& level) {
    if (text[0] < '0' || text[0] > '9')
        return false; // no sign, no blank: "-1" and " 2" are not levels
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > 3)
        return false;
    level = static_cast<int>(value);
    return true;
}

// Subtitle languages are compared with the PMT's lower-case three-letter codes as they stand.
bool languageCode(const char* text) {
    if (std::strlen(text) != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (text[i] < 'a' || text[i] > 'z')
            return false;
    return true;
}

[[noreturn]] void refuseCommandLine(const char* why, const char* value) {
    if (why)
        std::fprintf(stderr, "quilp_text: %s: '%s'\n", why, value);
    usage(stderr);
    std::exit(commandLineError);
}

} // namespace

void usage(FILE* stream) {
    std::fprintf(stream, "quilp_text vers %s (%s)\n", QUILP_VERSION, QUILP_BUILD_DATE);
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
        std::fprintf(stream, "%s\n", line);
    std::fflush(stream);
}

int parseCommandLine(int argc, char** argv) {
    // Every option is checked before the first one acts: a bad value further on must not leave
    // a "-k" already sent or a half-applied command line behind.
    std::vector<std::pair<int, const char*>> options;
    int option;
    while ((option = getopt(argc, argv, "bd:fhl:vkr")) != -1) {
        int level;
        if (option == '?')
            refuseCommandLine(nullptr, ""); // getopt has named the option on standard error
        if (option == 'd' && !traceLevelText(optarg, level))
            refuseCommandLine("the trace level is a number from 0 to 3", optarg);
        if (option == 'l' && !languageCode(optarg))
            refuseCommandLine("the language is a three-letter code such as fra", optarg);
        options.emplace_back(option, optarg);
    }
    if (optind < argc)
        refuseCommandLine("quilp_text takes no arguments besides its options", argv[optind]);

    for (auto [name, value] : options) {
        switch (name) {
        case 'b':
            applyNumber(settings.background, "background", 1);
            break;
        case 'f':
            applyNumber(settings.background, "background", 0);
            break;
        case 'd':
            applyNumber(settings.traceLevel, "-d", std::atoi(value));
            break;
        case 'l':
            replaceString(settings.language, value);
            replaceString(settings.optionName, "-l");
            traceSetting(1, settings.language, 0);
            break;
        case 'v':
            settings.background = 0;
            applyNumber(settings.traceSink, "-v", SinkStderr);
            break;
        case 'h':
            usage(stdout);
            std::exit(0);
        case 'k':
            stopRunningCopy();
        case 'r':
            rereadRunningCopy();
        default:
            break;
        }
    }
    return 1;
}
