#include "daemon_state.h"

#include "config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace fuzzing {

void resetDaemonState() {
    // The scanner copies a NUL byte of its input to standard output, which nobody reads here.
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    // Settings owns these without freeing them: in the daemon they live as long as the process.
    for (PageMapEntry* entry = settings.pageMap.load(); entry;) {
        PageMapEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    settings.pageMap.store(nullptr);
    std::free(settings.optionName);
    settings.optionName = nullptr;
    settings.~Settings();
    new (&settings) Settings();
    settings.traceLevel = 3;
}

} // namespace fuzzing
