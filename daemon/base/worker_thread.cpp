#include "base/worker_thread.h"

#include <csignal>
#include <initializer_list>

// Blocks the eight asynchronous signals in the calling thread and creates the new thread, which
// inherits that mask. It then restores the caller's own mask, so only the new thread keeps them
// blocked.
int startWorkerThread(pthread_t* thread, void* (*body)(void*), void* argument) {
    sigset_t asynchronous, previous;
    sigemptyset(&asynchronous);
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGPIPE})
        sigaddset(&asynchronous, s);
    pthread_sigmask(SIG_BLOCK, &asynchronous, &previous);
    int result = pthread_create(thread, nullptr, body, argument);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}
