#pragma once
// Makes this machine's kernel refuse system calls as a kernel older than them does, for this
// process and every program it starts afterwards (a seccomp filter, which cannot be lifted).

#include <cstdint>
#include <vector>

// One call to refuse with `error`: always (flagArgument -1), or only when its argument number
// flagArgument carries a bit of flagMask, the flags an older kernel does not know.
struct RefusedCall {
    long call;
    int error;
    int flagArgument;
    uint32_t flagMask;
};

// False, with nothing changed, where filters cannot be had (a processor emulator refuses them,
// since they would filter the emulator's own calls).
bool refuseCalls(const std::vector<RefusedCall>& refusals);

// Whether refuseCalls can work here; asked in a child, which it leaves unfiltered.
bool callFiltersWork();
