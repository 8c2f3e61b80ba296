/*
 * Gives access to the framebuffer, served either by the kernel or by the emulator. Each call
 * checks with fstat whether the handle is a socket. Screen information requests travel through
 * emu::call with the record going out and coming back in place. Mapping asks the emulator for its
 * screen memory descriptor and maps that locally. Unmapping and closing are the plain system calls
 * in both cases.
 */
#include "platform/framebuffer.h"

#include "platform/device_open.h"
#include "platform/emulator_protocol.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Decided on each call from the handle itself, so framebufferOpen can discard openDevice's flag.
bool isEmulator(int handle) {
    struct stat status;
    return fstat(handle, &status) == 0 && S_ISSOCK(status.st_mode);
}

int screenInfo(int handle, unsigned long request, void* record) {
    if (!isEmulator(handle))
        return ioctl(handle, request, record);
    // This size is both the sent length and the capacity, so the returned record overwrites the
    // caller's record in place.
    uint32_t size = static_cast<uint32_t>(emu::recordSize(request));
    emu::RequestHeader message{emu::OperationIoctl, 0, request, size, 0};
    emu::ReplyHeader reply;
    if (!emu::call(handle, message, record, reply, record, size)) {
        // Any broken conversation is reported as EIO.
        errno = EIO;
        return -1;
    }
    if (reply.result < 0)
        errno = reply.error;
    return reply.result;
}

} // namespace

int framebufferOpen(const char* receiverPath, int flags) {
    bool emulator;
    return openDevice(receiverPath, flags, &emulator);
}

int framebufferFixedInfo(int handle, fb_fix_screeninfo* fix) {
    return screenInfo(handle, FBIOGET_FSCREENINFO, fix);
}

int framebufferVariableInfo(int handle, fb_var_screeninfo* var) {
    return screenInfo(handle, FBIOGET_VSCREENINFO, var);
}

void* framebufferMap(int handle, size_t length) {
    if (!isEmulator(handle))
        return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
    // The length asked for travels as the argument, with no record.
    emu::RequestHeader message{emu::OperationMapMemory, 0, length, 0, 0};
    emu::ReplyHeader reply;
    int memory = -1;
    if (!emu::call(handle, message, nullptr, reply, nullptr, 0, &memory)) {
        errno = EIO;
        return MAP_FAILED;
    }
    // Success needs both a good result and a passed descriptor. A reply missing the descriptor
    // becomes EIO.
    if (reply.result < 0 || memory < 0) {
        errno = reply.result < 0 ? reply.error : EIO;
        if (memory >= 0)
            close(memory);
        return MAP_FAILED;
    }
    // As the kernel does, refuse a mapping longer than the screen memory instead of handing out
    // pages that fault when touched.
    struct stat status;
    void* base = MAP_FAILED;
    if (fstat(memory, &status) != 0)
        base = MAP_FAILED;
    else if (length == 0 || length > static_cast<size_t>(status.st_size))
        errno = EINVAL;
    else
        base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    // The mapping outlives the descriptor. errno from whichever step decided the result is kept
    // across the close.
    int error = errno;
    close(memory);
    errno = error;
    return base;
}

// Emulator screen memory is also mapped with mmap, so munmap serves both cases.
int framebufferUnmap(void* base, size_t length) {
    return munmap(base, length);
}

// For the emulator, closing the socket ends its connection.
int framebufferClose(int handle) {
    return close(handle);
}

} // namespace platform
