#pragma once
// The daemon's command line "bd:fhl:vkr". Options are applied in the order given; "-h", "-k" and
// "-r" end the process. A command line with an unknown option, a missing value, a trace level
// outside 0..3, a language that is not a three-letter code or a stray argument is refused as a
// whole: the usage on standard error and the status commandLineError, before any option acts.

#include <cstdio>

// The exit status of a refused command line.
constexpr int commandLineError = 64;

// Applies the options; returns 1 when all are consumed.
int parseCommandLine(int argc, char** argv);
// The twelve usage lines.
void usage(FILE* stream);
