// The plug-in's editor of the daemon's configuration file: reading the nine settings it knows
// from a file of any content, and rewriting the file with the values the dialog chose while every
// other line stays. Read again, the rewritten file gives each setting its new value (a setting
// whose line is too long to be rewritten keeps its old one).
//
// Input: for each of the nine settings the choice of its new value, then the file.

#include "fuzz_input.h"
#include "temporary_root.h"

#include "plugin/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const char* const keys[] = {
    "language:",     "language2:",    "audio_language:", "colorindex:", "delta_y:",
    "audio_change:", "avoid_frames:", "delay_sub:",      "at_boot:"};
// What the dialog offers: languages, indices and offsets, switches.
const char* const choices[] = {"1st", "dan", "deu", "dut", "eng", "fin", "fra", "ita", "nor",
                               "por", "spa", "swe", "0",   "5",   "9",   "on",  "off"};

// A line of a known setting longer than the editor rewrites.
bool longSettingLine(const std::vector<uint8_t>& file, const char* key) {
    size_t start = 0;
    while (start < file.size()) {
        size_t end = start;
        while (end < file.size() && file[end] != '\n')
            ++end;
        char name[64], value[64];
        const char* line = reinterpret_cast<const char*>(file.data()) + start;
        if (end - start > 255 && split_setting(line, end - start, name, value) &&
            std::strcmp(name, key) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Memory-backed: the editor writes, syncs and renames its files.
    static fuzzing::TemporaryRoot root{"/var/etc"};
    static const std::filesystem::path configFile = root / "/var/etc/quilp_text.cfg";
    fuzzing::FuzzInput in(data, size);
    const char* chosen[9];
    for (const char*& value : chosen)
        value = choices[in.pick(std::size(choices))];
    std::vector<uint8_t> file = in.rest();
    std::error_code ignored;
    for (const char* extra : {".bak", ".new"})
        std::filesystem::remove(configFile.string() + extra, ignored);
    if (FILE* out = std::fopen(configFile.c_str(), "w")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }

    {
        config editor; // reads the file
        for (size_t i = 0; i < std::size(keys); ++i)
            editor.save_new(keys[i], chosen[i]);
        editor.config_file(1);
    }
    config reread;
    for (size_t i = 0; i < std::size(keys); ++i)
        if (std::strcmp(reread.get_org(keys[i]), chosen[i]) != 0 && !longSettingLine(file, keys[i]))
            __builtin_trap(); // the rewritten file does not carry the chosen value
    return 0;
}
