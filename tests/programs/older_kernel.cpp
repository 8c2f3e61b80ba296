// Runs a command on this machine's kernel as if it were one of the receivers' Linux 2.6 kernels
// for the calls whose one-call forms came later: they are refused, with the answer the older
// kernel gives, for the command and everything it starts. Under a processor emulator the
// command's calls reach this kernel as the same calls, so a receiver's program sees the refusals.
//   quilp_older_kernel COMMAND [ARGUMENT...]
#include "support/refused_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: quilp_older_kernel COMMAND [ARGUMENT...]\n", stderr);
        return 64;
    }
    // Only the flagged forms go: this machine's C library, and so the processor emulator, makes
    // the plain pipe, accept and dup2 from the same calls without flags.
    const int fileFlags = O_CLOEXEC | O_NONBLOCK;
    const int socketFlags = SOCK_CLOEXEC | SOCK_NONBLOCK;
    const std::vector<RefusedCall> refusals = {
        {SYS_pipe2, ENOSYS, 1, static_cast<uint32_t>(fileFlags)},
        {SYS_dup3, ENOSYS, 2, O_CLOEXEC},
        {SYS_accept4, ENOSYS, 3, static_cast<uint32_t>(socketFlags)},
        {SYS_socket, EINVAL, 1, static_cast<uint32_t>(socketFlags)},
        {SYS_socketpair, EINVAL, 1, static_cast<uint32_t>(socketFlags)},
        {SYS_epoll_create1, ENOSYS, -1, 0},
        {SYS_eventfd2, ENOSYS, -1, 0},
        {SYS_signalfd4, ENOSYS, -1, 0},
        {SYS_inotify_init1, ENOSYS, -1, 0},
    };
    if (!refuseCalls(refusals)) {
        std::fprintf(stderr, "quilp_older_kernel: no seccomp filter: %s\n", std::strerror(errno));
        return 126;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "quilp_older_kernel: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
