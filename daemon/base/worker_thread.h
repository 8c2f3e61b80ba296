#pragma once
// How every worker thread of the daemon is started.

#include <pthread.h>

// Creates a worker thread with the asynchronous signals blocked in it, so that they reach the
// main thread and end its wait at once. Returns 0 or the pthread error number.
int startWorkerThread(pthread_t* thread, void* (*body)(void*), void* argument);
