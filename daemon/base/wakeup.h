#pragma once
// A self-pipe that lets a signal handler end the main loop's one-second wait at once: the handler
// records its request and writes one byte; the loop's wait watches the read end.

// Creates the pipe; returns 0, or -1 when it cannot (the loop then wakes once a second only).
int openWakeup();
// Async-signal-safe.
void wakeMainLoop();
// The read end to wait on, or -1.
int wakeupDescriptor();
// Empties the pipe after a wake-up.
void drainWakeup();
