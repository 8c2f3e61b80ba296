#pragma once
// Every file of the receiver (configuration, /tmp, /var, /etc, /dev, /proc/bus) is reached
// through this one seam: the value of QUILP_ROOT is put in front of the receiver path, so the
// daemon, the emulator and the tests can run inside a folder instead of the real root.
// Process information (/proc/<pid>) and the standard streams are not rerooted.

#include <climits>
#include <cstddef>

namespace platform {

class RootedPath {
  public:
    explicit RootedPath(const char* receiverPath);
    const char* c_str() const { return text; }
    operator const char*() const { return text; }
    // False when QUILP_ROOT plus the path did not fit; c_str() is then empty and opens fail.
    bool valid() const { return text[0] != '\0'; }

  private:
    char text[PATH_MAX];
};

// The root folder in use: QUILP_ROOT, or "" for the real root.
const char* receiverRoot();

} // namespace platform
