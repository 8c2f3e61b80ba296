#include "platform/descriptors.h"
#include "support/refused_calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// The receivers run kernels that refuse the one-call forms of close-on-exec descriptors. A
// seccomp filter makes this machine's kernel refuse them the same way, inside a child process,
// so that the helpers' older paths run for real.
namespace {

bool closesOnExec(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool blocks(int fd) {
    return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// A listening Unix socket in the abstract namespace, and a client connected to it.
struct Connection {
    int listener = -1;
    int client = -1;
};

Connection connectPair(int (*makeSocket)(int, int, int)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "quilp-descriptors-%d",
                  static_cast<int>(getpid()));
    auto* any = reinterpret_cast<sockaddr*>(&address);
    Connection c;
    c.listener = makeSocket(AF_UNIX, SOCK_STREAM, 0);
    c.client = makeSocket(AF_UNIX, SOCK_STREAM, 0);
    if (c.listener < 0 || c.client < 0 || bind(c.listener, any, sizeof address) != 0 ||
        listen(c.listener, 1) != 0 || connect(c.client, any, sizeof address) != 0)
        c.listener = c.client = -1;
    return c;
}

// Each case runs in a child under its refusals; the child first proves the kernel now refuses
// the one-call form, then checks what the helper made. An empty answer is a pass.
struct Case {
    const char* name;
    std::vector<RefusedCall> refusals;
    std::function<const char*()> check;
};

const char* checkPipe(int flags) {
    int ends[2];
    if (platform::openPipe(ends, flags) != 0)
        return "no pipe";
    if (!closesOnExec(ends[0]) || !closesOnExec(ends[1]))
        return "a pipe end stays open across exec";
    if (blocks(ends[0]) != !(flags & O_NONBLOCK) || blocks(ends[1]) != !(flags & O_NONBLOCK))
        return "the pipe ends block when they should not, or the other way round";
    char byte = 'q';
    if (write(ends[1], &byte, 1) != 1 || read(ends[0], &byte, 1) != 1 || byte != 'q')
        return "the pipe carries nothing";
    return "";
}

const char* checkSocket(int type) {
    int fd = platform::openSocket(AF_UNIX, type, 0);
    if (fd < 0)
        return "no socket";
    if (!closesOnExec(fd))
        return "the socket stays open across exec";
    if (blocks(fd) != !(type & SOCK_NONBLOCK))
        return "the socket blocks when it should not, or the other way round";
    return connectPair(platform::openSocket).listener < 0 ? "the sockets do not connect" : "";
}

const char* checkAccept() {
    Connection c = connectPair(socket);
    if (c.listener < 0)
        return "no connection to accept";
    int fd = platform::acceptClient(c.listener);
    if (fd < 0)
        return "nothing accepted";
    if (!closesOnExec(fd))
        return "the accepted socket stays open across exec";
    char byte = 0;
    return write(c.client, "q", 1) == 1 && read(fd, &byte, 1) == 1 && byte == 'q'
               ? ""
               : "the accepted socket carries nothing";
}

const char* checkRealFailureKept() {
    // A socket type no kernel knows fails the plain way too, with the kernel's own answer.
    errno = 0;
    return platform::openSocket(AF_UNIX, 0x7f, 0) == -1 && errno == EINVAL
               ? ""
               : "not refused with EINVAL";
}

// The refusal the child proves before the helper runs.
bool refusedNow(const RefusedCall& r) {
    errno = 0;
    long result;
    if (r.call == SYS_pipe2) {
        int ends[2];
        result = syscall(SYS_pipe2, ends, O_CLOEXEC);
    } else if (r.call == SYS_socket) {
        result = syscall(SYS_socket, AF_UNIX, SOCK_STREAM | r.flagMask, 0);
    } else {
        result = syscall(r.call, -1, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return result == -1 && errno == r.error;
}

} // namespace

TEST(Descriptors, MadeCloseOnExecWhenTheKernelRefusesTheOneCallForms) {
    if (!callFiltersWork())
        GTEST_SKIP() << "no seccomp filters here (a processor emulator has none)";
    GTEST_FLAG_SET(death_test_style, "fast");
    // This machine's C library makes pipe() from pipe2 without flags, so only flagged calls go.
    const RefusedCall noPipe2{SYS_pipe2, ENOSYS, 1, O_CLOEXEC | O_NONBLOCK};
    const RefusedCall noSocketCloexec{SYS_socket, EINVAL, 1, SOCK_CLOEXEC};
    const RefusedCall noSocketFlags{SYS_socket, EINVAL, 1, SOCK_CLOEXEC | SOCK_NONBLOCK};
    const RefusedCall noAccept4{SYS_accept4, ENOSYS, -1, 0};
    // Through the socket multiplexer an unknown accept4 is EINVAL rather than ENOSYS.
    const RefusedCall accept4Unknown{SYS_accept4, EINVAL, -1, 0};
    const std::vector<Case> cases = {
        {"pipe, kernel without pipe2", {noPipe2}, [] { return checkPipe(0); }},
        {"non-blocking pipe, kernel without pipe2",
         {noPipe2},
         [] { return checkPipe(O_NONBLOCK); }},
        {"pipe, current kernel", {}, [] { return checkPipe(0); }},
        {"socket, kernel without type flags",
         {noSocketCloexec},
         [] { return checkSocket(SOCK_STREAM); }},
        {"non-blocking socket, kernel without type flags",
         {noSocketFlags},
         [] { return checkSocket(SOCK_STREAM | SOCK_NONBLOCK); }},
        {"socket, current kernel", {}, [] { return checkSocket(SOCK_STREAM); }},
        {"accept, kernel without accept4", {noAccept4}, checkAccept},
        {"accept, socket multiplexer without accept4", {accept4Unknown}, checkAccept},
        {"a real failure, kernel without type flags", {noSocketCloexec}, checkRealFailureKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (!refuseCalls(c.refusals)) {
                    std::fputs("filter not installed", stderr);
                    _exit(1);
                }
                for (const RefusedCall& r : c.refusals) {
                    if (!refusedNow(r)) {
                        std::fputs("the kernel still grants the one-call form", stderr);
                        _exit(1);
                    }
                }
                const char* failure = c.check();
                std::fputs(failure, stderr);
                _exit(*failure ? 1 : 0);
            },
            testing::ExitedWithCode(0), "^$");
    }
}

TEST(Descriptors, OpenedFilesCloseOnExec) {
    int fd = platform::openFile("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closesOnExec(fd));
    close(fd);
    errno = 0;
    EXPECT_EQ(platform::openFile("/nonexistent/quilp", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}
