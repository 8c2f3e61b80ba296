#pragma once
// The daemon's main loop: turns the StateFlags bits into actions, about once a second.

// Never returns; the process ends through a signal.
[[noreturn]] void runMainLoop();
