#pragma once
// The daemon's main loop: turns the StateFlags bits into actions, about once a second.

#include "display/decoding_context.h"

// Never returns; the process ends through a signal. Each decoding session it starts is handed
// the daemon's renderer and settings; the termination ends the session before the renderer.
[[noreturn]] void runMainLoop(const DecodingContext& decoding);
