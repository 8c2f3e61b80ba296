#pragma once
// The wire between the device seams and the receiver emulator. The emulator listens on Unix
// stream sockets at the receiver's device paths ("/dev/dvb/card0/demux0", "/dev/fb/0"); one
// connection stands for one open descriptor. The client sends a request, the emulator answers
// each request with exactly one reply, in order. A read's reply comes only when the kernel's
// read(2) would return, so the client blocks in its receive exactly as it would in the kernel.
//
//   first:   Hello, once, as the connection opens
//   request: RequestHeader, then `length` bytes (the ioctl record going to the device)
//   reply:   ReplyHeader, then `length` bytes (the record coming back, or the bytes read);
//            the reply to MapMemory carries the screen memory's descriptor (SCM_RIGHTS)
//
// Every header and record is in the client's own byte order and layout, as its kernel would get
// them, and its request codes are its platform's. The hello says which: a daemon built for the
// receiver's processor (32-bit, big-endian) and run under a processor emulator is served by the
// same emulator as one built for this machine.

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

// What the client declares as the connection opens, each field as the client stores it.
struct Hello {
    uint32_t byteOrderMark; // helloMark: its bytes tell the client's byte order
    uint8_t longSize;       // bytes of a long (and of a pointer)
    // How the client's request codes are built (its <asm/ioctl.h>): the number of size bits, and
    // the direction values for no record, a record read from and one written to the device.
    uint8_t ioctlSizeBits;
    uint8_t ioctlNone, ioctlRead, ioctlWrite;
    uint8_t reserved[3];
};
static_assert(sizeof(Hello) == 12, "hello layout");
constexpr uint32_t helloMark = 0x01020304;

// This program's own hello.
Hello nativeHello();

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

// Connects to an emulator endpoint at a host path and says hello: the descriptor, or -1 with
// errno.
int connectEndpoint(const char* path);

// Sends one request and waits for its reply. The reply's bytes (at most `capacity`) land in
// `out`; a passed descriptor in `*passedFd` when the caller asks for one (else it is closed).
// Returns false when the conversation broke (peer gone, malformed reply); errno then tells why.
bool call(int fd, const RequestHeader& request, const void* record, ReplyHeader& reply, void* out,
          size_t capacity, int* passedFd = nullptr);

// The emulator's side: bytes with a descriptor riding on the first of them.
bool sendWithDescriptor(int fd, const void* data, size_t size, int passFd);

} // namespace emu
