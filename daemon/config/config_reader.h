#pragma once
// Fills Settings from the GUI host's configuration file (its web-interface port) and from the
// daemon's own configuration file. Changes the main loop must act on are raised in StateFlags.

// reread = 0: both files (start-up); reread = 1: only the daemon's file, and the trace sink and
// the demultiplexer API stay as the first reading left them. Returns 0.
int readConfig(int reread);
