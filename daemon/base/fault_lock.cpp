#include "base/fault_lock.h"

#include <ctime>

// Tries the lock up to 300 times with a 1 ms sleep between tries, so it gives up after roughly 300
// ms.
bool lockAfterFault(std::mutex& lock) {
    constexpr int waitMs = 300;
    for (int waited = 0; waited < waitMs; ++waited) {
        if (lock.try_lock())
            return true;
        struct timespec pause = {0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return false;
}
