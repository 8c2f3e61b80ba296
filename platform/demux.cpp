#include "platform/demux.h"

#include "platform/device_open.h"
#include "platform/dvb_api.h"
#include "platform/emulator_protocol.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

struct Handle {
    bool emulator = false;
    bool nonBlocking = false;
    bool interrupted = false;
    // The emulator's connection carries one request and its reply at a time; threads that share
    // a handle (the decoding and the delay thread both read the clock) take turns here.
    std::shared_ptr<std::mutex> exchange;
};

// What the seam knows of each open handle. Reads consult it between poll slices, and
// demuxInterrupt may run on any thread, hence the lock. Never destroyed: the PMT watch thread
// may still open and close handles while the process exits.
std::mutex handlesLock;
std::map<int, Handle>& handles = *new std::map<int, Handle>;

bool lookUp(int handle, Handle& copy) {
    std::lock_guard<std::mutex> hold(handlesLock);
    auto found = handles.find(handle);
    if (found == handles.end())
        return false;
    copy = found->second;
    return true;
}

bool interrupted(int handle) {
    Handle h;
    return lookUp(handle, h) && h.interrupted;
}

// A kernel read, cut into slices so that demuxInterrupt is noticed within one slice.
ssize_t kernelRead(int handle, void* buffer, size_t size, bool nonBlocking) {
    constexpr int sliceMs = 50;
    for (;;) {
        if (interrupted(handle)) {
            errno = EINTR;
            return -1;
        }
        if (nonBlocking)
            return read(handle, buffer, size);
        pollfd p{handle, POLLIN | POLLPRI, 0};
        int ready = poll(&p, 1, sliceMs);
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && !interrupted(handle))
            return read(handle, buffer, size); // also delivers a filter's time-out or overflow
    }
}

// Keeps errno of a broken conversation with the emulator meaningful to the caller.
int brokenConversation(int handle) {
    errno = interrupted(handle) ? EINTR : EIO;
    return -1;
}

} // namespace

int demuxOpen(const char* receiverPath, int flags) {
    bool emulator;
    int handle = openDevice(receiverPath, flags, &emulator);
    if (handle < 0)
        return -1;
    std::lock_guard<std::mutex> hold(handlesLock);
    handles[handle] = Handle{emulator, (flags & O_NONBLOCK) != 0, false,
                             emulator ? std::make_shared<std::mutex>() : nullptr};
    return handle;
}

int demuxIoctl(int handle, unsigned long request, void* record) {
    Handle h;
    if (!lookUp(handle, h)) {
        errno = EBADF;
        return -1;
    }
    if (!h.emulator)
        return ioctl(handle, request, record);
    if (h.interrupted) {
        // The emulator dropped this descriptor's filter when the interrupt shut its connection,
        // so a stop has nothing left to do; anything else can no longer be answered.
        if (request == dvb::v3::stop || request == dvb::v2::stop)
            return 0;
        errno = EINTR;
        return -1;
    }
    size_t size = emu::recordSize(request);
    if (size > 0 && !record) {
        errno = EFAULT;
        return -1;
    }
    emu::RequestHeader message{emu::OperationIoctl, 0, request, static_cast<uint32_t>(size), 0};
    emu::ReplyHeader reply;
    size_t capacity = emu::recordComesBack(request) ? size : 0;
    std::lock_guard<std::mutex> turn(*h.exchange);
    if (!emu::call(handle, message, record, reply, record, capacity))
        return brokenConversation(handle);
    if (reply.result < 0)
        errno = reply.error;
    return reply.result;
}

ssize_t demuxRead(int handle, void* buffer, size_t size) {
    Handle h;
    if (!lookUp(handle, h)) {
        errno = EBADF;
        return -1;
    }
    if (!h.emulator)
        return kernelRead(handle, buffer, size, h.nonBlocking);
    if (h.interrupted) {
        errno = EINTR;
        return -1;
    }
    emu::RequestHeader message{emu::OperationRead, h.nonBlocking ? emu::readNonBlocking : 0, size,
                               0, 0};
    emu::ReplyHeader reply;
    std::lock_guard<std::mutex> turn(*h.exchange);
    if (!emu::call(handle, message, nullptr, reply, buffer, size))
        return brokenConversation(handle);
    if (reply.result < 0)
        errno = reply.error;
    return reply.result;
}

void demuxInterrupt(int handle) {
    std::lock_guard<std::mutex> hold(handlesLock);
    auto found = handles.find(handle);
    if (found == handles.end())
        return;
    found->second.interrupted = true;
    // The emulator answers a read only when data comes; ending the conversation is the one way
    // to release a receive that waits for it.
    if (found->second.emulator)
        shutdown(handle, SHUT_RDWR);
}

int demuxClose(int handle) {
    std::shared_ptr<std::mutex> exchange;
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        auto found = handles.find(handle);
        if (found != handles.end()) {
            exchange = found->second.exchange;
            handles.erase(found);
        }
    }
    if (!exchange)
        return close(handle);
    // A request another thread has under way ends first: its reply must not be read from a
    // connection that a new handle has meanwhile been given the same number for.
    std::lock_guard<std::mutex> turn(*exchange);
    return close(handle);
}

} // namespace platform
