// The plug-in's readers of the receiver's and the daemon's files: the box file and the image
// file of the version query, the daemon's status report, its re-read script (for the pid to
// signal) and the first line of its help (the installed version).
//
// Input: which file (0 box, 1 image, 2 status report, 3 re-read script, 4 help line), then it.

#include "fuzz_input.h"
#include "memory_file.h"

#include "plugin/about_page.h"
#include "plugin/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

FILE* opened(fuzzing::MemoryFile& file, const std::vector<uint8_t>& bytes) {
    file.fill(bytes.data(), bytes.size());
    FILE* stream = std::fopen(file.path(), "re");
    if (!stream)
        std::abort();
    return stream;
}

void readVersionFile(bool box, FILE* stream) {
    version identity; // finds no files of its own in the empty root
    if (box)
        identity.read_box(stream);
    else
        identity.read_image(stream);
    if (!identity.get_version() || !identity.get_browser())
        __builtin_trap();
}

void readStatus(FILE* stream) {
    StatusLines lines;
    read_status_lines(stream, lines);
    if (lines.count < 0 || lines.count > statusLinesShown)
        __builtin_trap();
    for (int i = 0; i < lines.count; ++i)
        if (std::strncmp(lines.text[i], "** ", 3) == 0)
            __builtin_trap(); // a line the About page leaves out
}

void readHelpLine(const std::vector<uint8_t>& bytes) {
    std::string line(bytes.begin(), bytes.end());
    InstalledDaemon installed{"unchanged", "unchanged"};
    if (parse_help_line(line.c_str(), installed) &&
        std::strncmp(installed.current, "Current: vers", 13) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Nothing of the machine's own root is read.
    static const int emptyRoot = setenv("QUILP_ROOT", "/nonexistent-quilp-root", 1);
    static fuzzing::MemoryFile file;
    (void)emptyRoot;
    fuzzing::FuzzInput in(data, size);
    size_t which = in.pick(5);
    std::vector<uint8_t> bytes = in.rest();
    if (which == 4) {
        readHelpLine(bytes);
        return 0;
    }
    FILE* stream = opened(file, bytes);
    if (which <= 1)
        readVersionFile(which == 0, stream);
    else if (which == 2)
        readStatus(stream);
    else
        reread_script_pid(stream);
    std::fclose(stream);
    return 0;
}
