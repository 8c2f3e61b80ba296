#pragma once
// A device of the receiver served on a Unix stream socket at its device path (see
// platform/emulator_protocol.h): every connection is one open descriptor. This part accepts the
// connections, cuts the requests out of the byte stream and queues the replies; the devices
// themselves (demultiplexer, framebuffer) answer the requests.

#include "emulator/client_layout.h"
#include "emulator/event_loop.h"
#include "platform/emulator_protocol.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace emulator {

class DeviceEndpoint {
  public:
    DeviceEndpoint(EventLoop& eventLoop, const char* deviceName)
        : loop(eventLoop), name(deviceName) {}
    virtual ~DeviceEndpoint();
    DeviceEndpoint(const DeviceEndpoint&) = delete;
    DeviceEndpoint& operator=(const DeviceEndpoint&) = delete;

    // Listens at a host path, replacing a stale socket left there.
    bool listen(const std::string& path, std::string& error);
    // Closes the connections that failed or were dropped since the last call.
    void sweep();
    // Serves a connected stream socket (non-blocking) as one more open descriptor of the device;
    // the endpoint closes it. Accepted connections come this way, and so may a socket pair's end.
    void adopt(int fd);

  protected:
    struct Client {
        virtual ~Client() = default;
        int fd = -1;
        int id = 0;
        ClientLayout layout; // from the client's hello
        bool greeted = false;
        std::string in, out;
        bool held = false;    // the request in hand is answered later (a blocking read)
        bool closing = false; // gone or dropped; removed by sweep
        // Requests are being handled, or a filter is delivering data: a release then leaves the
        // client's next requests to whoever set it.
        bool parsing = false;
    };

    virtual std::unique_ptr<Client> newClient() { return std::make_unique<Client>(); }
    // One whole request, its header read in the client's layout; the record holds header.length
    // bytes as the client laid them out.
    virtual void handle(Client& client, const emu::RequestHeader& header,
                        const uint8_t* record) = 0;
    // The peer went away (with a request held, if `held` is still set).
    virtual void leaving(Client&) {}

    void reply(Client& client, int32_t result, int error, const void* data = nullptr,
               size_t size = 0);
    void fail(Client& client, int error) { reply(client, -1, error); }
    // A reply that hands over a descriptor along with it.
    void replyWithDescriptor(Client& client, int descriptor);
    // Ends a held request with a reply and goes on with what the client sent meanwhile.
    void release(Client& client, int32_t result, int error, const void* data = nullptr,
                 size_t size = 0);
    // Handles the whole requests the client has sent, while none is held.
    void parse(Client& client);
    void drop(Client& client, const char* why);

    EventLoop& loop;
    const char* name;
    std::map<int, std::unique_ptr<Client>> clients;

  private:
    void accept();
    void readable(Client& client);
    bool greet(Client& client);
    void flush(Client& client);

    int listener = -1;
    int nextId = 1;
    std::string socketPath;
};

} // namespace emulator
