#pragma once
// Descriptors that are closed on exec, made so on any Linux kernel. The one-call forms (O_CLOEXEC
// since 2.6.23, pipe2 and the socket type flags since 2.6.27, accept4 since 2.6.28) are asked
// for first; where the kernel refuses them (ENOSYS for a call it lacks, EINVAL for a flag or a
// socket call number it does not know) the plain call follows and the flags are set after it.
// Every helper returns the descriptor (0 for openPipe), or -1 with errno.

#include <sys/types.h>

namespace platform {

// open(2) with O_CLOEXEC added to flags. A kernel older than the flag ignores it, so the flag is
// set once more on the open descriptor.
int openFile(const char* path, int flags, mode_t mode = 0);

// Both ends close on exec; flags may add O_NONBLOCK.
int openPipe(int ends[2], int flags);

// type may add SOCK_NONBLOCK; SOCK_CLOEXEC is always added.
int openSocket(int domain, int type, int protocol);

// The next connection on a listening socket, closed on exec.
int acceptClient(int listener);

// For a descriptor the process was handed (over a Unix socket) by a kernel that may have ignored
// MSG_CMSG_CLOEXEC: 0, or -1 with errno.
int keepFromExec(int fd);

} // namespace platform
