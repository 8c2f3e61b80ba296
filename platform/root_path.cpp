/*
 * Builds receiver paths under the folder named in QUILP_ROOT.
 */
#include "platform/root_path.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

const char* receiverRoot() {
    const char* root = std::getenv("QUILP_ROOT");
    return root ? root : "";
}

RootedPath::RootedPath(const char* receiverPath) {
    int n = std::snprintf(text, sizeof text, "%s%s", receiverRoot(), receiverPath);
    // An output error or a truncated path leaves an empty string rather than a shortened path.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text)
        text[0] = '\0';
}

} // namespace platform
