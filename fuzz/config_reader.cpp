// The configuration reader on both of its files, at start-up and on a re-read: keywords, values,
// ranges and the flags raised for the main loop. Whatever the files hold, every setting stays
// within the values the reader may give it.
//
// Input: a flags byte (bit 0: the GUI host's file exists, bit 1: the daemon's file exists, bit 2:
// a re-read follows), the length of the GUI host's file and its text, then the daemon's file.

#include "daemon_state.h"
#include "fuzz_input.h"
#include "memory_file.h"
#include "temporary_root.h"

#include "config/config_reader.h"
#include "config/settings.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace {

// The two configuration files of a receiver root, links to files in memory.
class ConfigFiles {
  public:
    void place(int which, bool exists, const std::vector<uint8_t>& text) {
        fuzzing::MemoryFile& file = which == 0 ? hostFile : daemonFile;
        std::filesystem::path link =
            root / (which == 0 ? "/var/tuxbox/config/enigma/config" : "/var/etc/quilp_text.cfg");
        file.fill(text.data(), text.size());
        unlink(link.c_str());
        if (exists && symlink(file.path(), link.c_str()) != 0)
            std::abort();
    }

  private:
    fuzzing::TemporaryRoot root{"/var/tuxbox/config/enigma", "/var/etc"};
    fuzzing::MemoryFile hostFile, daemonFile;
};

bool isLanguage(const char* code) {
    static const char* const codes[] = {"1st", "dan", "deu", "dut", "eng", "fin",
                                        "fra", "ita", "nor", "por", "spa", "swe"};
    for (const char* known : codes)
        if (code && strcasecmp(code, known) == 0)
            return true;
    return false;
}

bool within(int value, int low, int high) {
    return value >= low && value <= high;
}

void checkSettings() {
    const char* auth = settings.webAuth.get();
    bool sound = within(settings.traceLevel, 0, 3) && within(settings.dvbApi, 2, 3) &&
                 within(settings.traceSink, 1, 4) && within(settings.yOffset, 0, 6) &&
                 within(settings.charWidth, 13, 18) && within(settings.colourIndex, 0, 9) &&
                 settings.colour == colourTable[settings.colourIndex] &&
                 isLanguage(settings.language) && isLanguage(settings.language2) &&
                 isLanguage(settings.audioLanguage) && auth && std::strchr(auth, ':') &&
                 settings.loaded == 1;
    if (!sound)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ConfigFiles files;
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    uint8_t flags = in.byte();
    files.place(0, flags & 1, in.take(in.word()));
    files.place(1, flags & 2, in.rest());
    readConfig(0);
    checkSettings();
    if (flags & 4) {
        readConfig(1);
        checkSettings();
    }
    return 0;
}
