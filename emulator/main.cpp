// quilp_emu: a receiver for the daemon to run on, playing recordings. See usageText().

#include "emulator/emulator.h"
#include "emulator/options.h"
#include "platform/standard_streams.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    emulator::Options options;
    std::string error;
    int parsed = emulator::parseOptions(argc, argv, options, error);
    if (parsed == 1) {
        std::fputs(emulator::usageText(), stdout);
        return 0;
    }
    if (parsed < 0) {
        std::fprintf(stderr, "quilp_emu: %s\n\n%s", error.c_str(), emulator::usageText());
        return 2;
    }
    // Before the emulator opens anything, which a closed stream's number would go to.
    if (options.script == "-" && !platform::standardStreamOpen(STDIN_FILENO)) {
        std::fputs("quilp_emu: --script - reads standard input, which is closed\n", stderr);
        return 1;
    }
    if (!platform::holdClosedStandardStreams())
        return 1;
    emulator::Emulator emulator(std::move(options));
    return emulator.run();
}
