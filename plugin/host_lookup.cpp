#include "plugin/host_lookup.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the caller and the lookup thread; the last of the two to let go frees it. The
// thread says it is done through a socket pair, which the caller can wait on with a time-out.
struct Lookup {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int holders = 2;
    bool done = false;
    bool found = false;
    Resolver resolver = nullptr;
    char host[256] = {};
    sockaddr_in address = {};
    int doneSignal[2] = {-1, -1}; // [0] the caller waits on, [1] the thread writes to
};

// Lets go of the lookup; the last holder frees it.
void release(Lookup* lookup) {
    pthread_mutex_lock(&lookup->lock);
    bool last = --lookup->holders == 0;
    pthread_mutex_unlock(&lookup->lock);
    if (!last)
        return;
    pthread_mutex_destroy(&lookup->lock);
    delete lookup;
}

void* lookUp(void* argument) {
    auto* lookup = static_cast<Lookup*>(argument);
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    bool ok = lookup->resolver(lookup->host, nullptr, &hints, &found) == 0 && found &&
              found->ai_addrlen >= sizeof(sockaddr_in);
    pthread_mutex_lock(&lookup->lock);
    if (ok)
        std::memcpy(&lookup->address, found->ai_addr, sizeof lookup->address);
    lookup->found = ok;
    lookup->done = true;
    pthread_mutex_unlock(&lookup->lock);
    if (found)
        freeaddrinfo(found);
    // The caller may have stopped waiting and closed its end: no SIGPIPE for the host.
    send(lookup->doneSignal[1], "", 1, MSG_NOSIGNAL);
    close(lookup->doneSignal[1]);
    release(lookup);
    return nullptr;
}

// Waits until the thread says it is done, or the budget is used up.
void waitForThread(int fd, int budgetMs) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs > 0 ? budgetMs : 0);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        struct pollfd wait = {fd, POLLIN, 0};
        int ready = poll(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready >= 0 || errno != EINTR)
            return;
    }
}

} // namespace

LookupResult lookup_ipv4(const char* host, int budgetMs, sockaddr_in& address,
                         Resolver resolver) {
    auto* lookup = new (std::nothrow) Lookup;
    if (!lookup)
        return LookupResult::failed;
    lookup->resolver = resolver;
    bool ready = std::snprintf(lookup->host, sizeof lookup->host, "%s", host) <
                     static_cast<int>(sizeof lookup->host) &&
                 socketpair(AF_UNIX, SOCK_STREAM, 0, lookup->doneSignal) == 0;
    pthread_attr_t detached;
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (ready) {
        fcntl(lookup->doneSignal[0], F_SETFD, FD_CLOEXEC);
        fcntl(lookup->doneSignal[1], F_SETFD, FD_CLOEXEC);
        ready = pthread_create(&thread, &detached, lookUp, lookup) == 0;
        if (!ready) {
            close(lookup->doneSignal[0]);
            close(lookup->doneSignal[1]);
        }
    }
    pthread_attr_destroy(&detached);
    if (!ready) {
        delete lookup;
        return LookupResult::failed;
    }
    waitForThread(lookup->doneSignal[0], budgetMs);
    close(lookup->doneSignal[0]);
    pthread_mutex_lock(&lookup->lock);
    LookupResult result = !lookup->done  ? LookupResult::timedOut
                          : lookup->found ? LookupResult::found
                                          : LookupResult::failed;
    if (result == LookupResult::found)
        address = lookup->address;
    pthread_mutex_unlock(&lookup->lock);
    release(lookup);
    return result;
}
