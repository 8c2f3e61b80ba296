#pragma once
// The daemon's main loop: turns the StateFlags bits into actions, about once a second.

// The start-up banner: phase 0 shows it and schedules its removal after 12 seconds; phase 1
// removes it if it is shown.
void intro(int phase);
// The row the banner stands in for a vertical-offset index: 5 minus half the index.
int introRowFor(int yOffsetIndex);

// Never returns; the process ends through a signal.
[[noreturn]] void runMainLoop();
