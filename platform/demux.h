#pragma once
// The daemon's way to the DVB demultiplexer. The receiver path is taken under QUILP_ROOT; when
// it names a character device the kernel answers, when it names a Unix socket the receiver
// emulator does, with the same request codes, record bytes, results, errors and blocking.

#include <cstddef>
#include <sys/types.h>

namespace platform {

// Like open(2): a handle, or -1 with errno set.
int demuxOpen(const char* receiverPath, int flags);
// Like ioctl(2) with one of the requests of platform/dvb_api.h: 0, or -1 with errno set.
int demuxIoctl(int handle, unsigned long request, void* record);
// Like read(2): blocks until the filter delivers (a section filter fails with ETIMEDOUT after its
// timeout); the byte count, or -1 with errno set.
ssize_t demuxRead(int handle, void* buffer, size_t size);
// Makes a read that blocks on the handle, now or later, return -1 with errno EINTR promptly, so
// that a reader thread can be ended before its handle is closed. Safe to call from another thread.
void demuxInterrupt(int handle);
// Like close(2).
int demuxClose(int handle);

} // namespace platform
