// quilp_emu: a receiver for the daemon to run on, playing recordings. See usageText().

#include "emulator/emulator.h"
#include "emulator/options.h"

#include <cstdio>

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
    emulator::Emulator emulator(std::move(options));
    return emulator.run();
}
