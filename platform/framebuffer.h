#pragma once
// The daemon's way to the framebuffer. The receiver path is taken under QUILP_ROOT; a character
// device is the kernel's framebuffer, a Unix socket is the receiver emulator's, whose screen
// memory is shared with the daemon.

#include <cstddef>
#include <linux/fb.h>

namespace platform {

// Like open(2): a handle, or -1 with errno set.
int framebufferOpen(const char* receiverPath, int flags);
// FBIOGET_FSCREENINFO / FBIOGET_VSCREENINFO: 0, or -1 with errno set.
int framebufferFixedInfo(int handle, fb_fix_screeninfo* fix);
int framebufferVariableInfo(int handle, fb_var_screeninfo* var);
// A shared read-write mapping of the screen memory from offset 0, or MAP_FAILED with errno set.
void* framebufferMap(int handle, size_t length);
int framebufferUnmap(void* base, size_t length);
int framebufferClose(int handle);

} // namespace platform
