#pragma once
// The daemon's command line "bd:fhl:vkr". Options are applied in the order given; "-h", "-k" and
// "-r" end the process.

// Applies the options; returns 1 when all are consumed.
int parseCommandLine(int argc, char** argv);
// The twelve usage lines on standard output.
void usage();
