#pragma once
// Both device seams open a receiver device path the same way: the emulator, when it runs,
// listens at the device path with a Unix socket; on a receiver the path is the real device.

namespace platform {

// The descriptor for the receiver path, or -1 with errno. *endpoint tells whether it is a
// connection to the emulator rather than the device itself.
int openDevice(const char* receiverPath, int flags, bool* endpoint);

} // namespace platform
