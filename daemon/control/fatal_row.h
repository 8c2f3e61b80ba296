#pragma once
// A fatal condition on screen: the error row, pinned for a while. The tracer reports the
// condition; this layer owns the screen and the timers, and shows it.

#include "trace/tracer.h"

// What start-up registers with the daemon's tracer (nothing shows while "showfatal" is off).
FatalDisplay fatalRowDisplay();
