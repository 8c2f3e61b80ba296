#pragma once
// Locks on the way out after a memory fault. The thread that faulted may hold any lock for good,
// so the fault path waits for one a short while only.

#include <mutex>

// Takes the lock unless its holder keeps it past the wait: a healthy holder lets go within
// microseconds, one that still holds it then has faulted and never will (this very thread
// included: a plain mutex held by its caller only reports itself busy). False in that case; the
// caller decides whether it may go on without.
bool lockAfterFault(std::mutex& lock);
