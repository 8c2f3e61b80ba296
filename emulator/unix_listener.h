#pragma once
// The emulator's Unix stream sockets inside the receiver root (device endpoints, the control
// socket) are all opened the same way.

#include <string>

namespace emulator {

// A non-blocking socket listening at the host path, which replaces whatever stood there (a
// socket left by an earlier run). The descriptor, or -1 with error set to "<path>: <reason>".
int listenUnixSocket(const std::string& path, int backlog, std::string& error);

} // namespace emulator
