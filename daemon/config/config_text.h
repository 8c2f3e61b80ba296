#pragma once
// A configuration file read whole into memory before the scanner sees it: only a regular file
// is read (opening a FIFO would block the daemon, signals and all), and each line can be judged
// as a whole before any entry on it is applied.

#include <cstddef>

struct ConfigText {
    char* bytes = nullptr; // malloc'd; free with releaseConfigText
    size_t size = 0;
};

enum ConfigTextResult { ConfigTextRead, ConfigTextUnopened, ConfigTextNotRegular };

// Lines longer than this are no configuration: the longest entry names a path of PATH_MAX.
constexpr size_t longestConfigLine = 4096;

// ConfigTextUnopened leaves errno as the failed step set it (EISDIR for a folder).
ConfigTextResult readConfigText(const char* path, ConfigText& text);
void releaseConfigText(ConfigText& text);

// Empties in place every line that is too long or holds control bytes other than tab and
// carriage return (random or damaged bytes), keeping its line feed so that the lines after it
// keep their numbers. refused hears each such line's number (from 1) and why, once.
void clearDamagedLines(ConfigText& text, void (*refused)(int line, const char* why));
