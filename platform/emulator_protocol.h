#pragma once
// The wire between the device seams and the receiver emulator. The emulator listens on Unix
// stream sockets at the receiver's device paths ("/dev/dvb/card0/demux0", "/dev/fb/0"); one
// connection stands for one open descriptor. The client sends a request, the emulator answers
// each request with exactly one reply, in order. A read's reply comes only when the kernel's
// read(2) would return, so the client blocks in its receive exactly as it would in the kernel.
//
//   request: RequestHeader, then `length` bytes (the ioctl record going to the device)
//   reply:   ReplyHeader, then `length` bytes (the record coming back, or the bytes read);
//            the reply to MapMemory carries the screen memory's descriptor (SCM_RIGHTS)
//
// Both ends run on the same machine, so fields are in native byte order.

#include <cstddef>
#include <cstdint>

namespace emu {

enum Operation : uint32_t {
    OperationIoctl = 1,     // argument: the request code; the record follows
    OperationRead = 2,      // argument: the byte count asked for
    OperationMapMemory = 3, // framebuffer only: hand over the screen memory
};

// Request flags.
constexpr uint32_t readNonBlocking = 1; // the descriptor was opened with O_NONBLOCK

struct RequestHeader {
    uint32_t operation;
    uint32_t flags;
    uint64_t argument;
    uint32_t length;
    uint32_t reserved;
};
static_assert(sizeof(RequestHeader) == 24, "request header layout");

struct ReplyHeader {
    int32_t result; // what the system call returns: 0 / byte count, or -1
    int32_t error;  // errno when result is -1
    uint32_t length;
    uint32_t reserved;
};
static_assert(sizeof(ReplyHeader) == 16, "reply header layout");

// No request carries a record larger than this; anything bigger is a broken peer.
constexpr uint32_t maxRecordSize = 256;

// The record bytes an ioctl request carries to the device (demultiplexer and framebuffer
// requests alike); 0 for requests without a record and for unknown ones.
size_t recordSize(unsigned long request);
// Whether the device writes the record back (the clock and the screen information requests).
bool recordComesBack(unsigned long request);

// Whole-message I/O on a stream socket; false when the peer went away or on an error (errno).
// Writes never raise SIGPIPE.
bool sendAll(int fd, const void* data, size_t size);
bool receiveAll(int fd, void* data, size_t size);

// Connects to an emulator endpoint at a host path: the descriptor, or -1 with errno.
int connectEndpoint(const char* path);

// Sends one request and waits for its reply. The reply's bytes (at most `capacity`) land in
// `out`; a passed descriptor in `*passedFd` when the caller asks for one (else it is closed).
// Returns false when the conversation broke (peer gone, malformed reply); errno then tells why.
bool call(int fd, const RequestHeader& request, const void* record, ReplyHeader& reply, void* out,
          size_t capacity, int* passedFd = nullptr);

// The emulator's side: one reply, with an optional descriptor passed along.
bool sendReply(int fd, const ReplyHeader& reply, const void* data, int passFd = -1);

} // namespace emu
