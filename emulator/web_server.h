#pragma once
// The GUI host's web interface on 127.0.0.1, as much of it as the daemon uses:
//   GET /cgi-bin/getPMT         -> "pmt(a0)": the current channel's PMT PID, hexadecimal
//   GET /cgi-bin/setAudio?...   -> accepted and logged
// with optional Basic authorization (a refused request gets 401 and a body with "Error 401").
// Each request is answered at once and the connection closed: the daemon sends, waits a second
// and receives once. No reply ever holds a "#", which the daemon's scanner reads as the start of
// a comment. For fault tests it can be slow (answers after a delay), silent (reads the request
// and never answers), down (refuses connections), close (reads the request and closes the
// connection without answering) or hang (accepts no connection: its listener's queue is kept
// full, so a client's connect waits unanswered, as behind a server that has gone away). The same
// server, given another responder, serves other hosts (the update server of the settings plug-in).

#include "emulator/event_loop.h"
#include "emulator/http_request.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace emulator {

class WebServer {
  public:
    enum Mode { Normal, Slow, Silent, Down, Close, Hang };
    // Given a request, the whole reply.
    using Responder = std::function<std::string(const HttpRequest& request)>;

    WebServer(EventLoop& eventLoop, std::function<int()> currentPmtPid)
        : loop(eventLoop), pmtPid(std::move(currentPmtPid)) {}
    // A server of another host; name starts its lines in the event log.
    WebServer(EventLoop& eventLoop, Responder responder, const char* name)
        : loop(eventLoop), otherHost(std::move(responder)), logName(name) {}
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on the port (0: a free one, chosen by the system).
    bool start(int port, std::string& error);
    int port() const { return boundPort; }
    // "user:password"; empty: no authorization asked.
    void requireAuthorization(const std::string& credential);
    void setMode(Mode mode, int slowMilliseconds);
    // Sends the slow replies that are due.
    void tick(TimePoint now);
    // The reply to what a client has sent so far, or "" while its request is not complete. Apart
    // from the socket, so that the parsing of requests can be exercised on its own.
    std::string replyFor(const std::string& received);

  private:
    struct Connection {
        enum State { Reading, Answering, Unanswered };
        State state = Reading;
        std::string request;
        std::string response;
        TimePoint deadline; // Reading: when it is let go; Answering: when the reply is due
    };
    bool listenOn(int port, std::string& error);
    void stopListening();
    void listenWithoutAccepting();
    void accept();
    void readable(int fd);
    bool authorized(const HttpRequest& request) const;
    std::string respond(const HttpRequest& request);
    void answer(int fd, Connection& connection);
    void finish(int fd);

    EventLoop& loop;
    std::function<int()> pmtPid;
    Responder otherHost;
    const char* logName = "web";
    int listener = -1;
    int boundPort = 0;
    std::string expectedAuthorization; // the Base64 text after "Basic "
    Mode mode = Normal;
    int slowMs = 2000;
    std::map<int, Connection> connections;
    std::vector<int> queueFillers; // Hang: the connections that fill the listener's queue
};

// A non-blocking socket listening on 127.0.0.1:port (0: a free port, then put in boundPort);
// -1 with error set to "<what> on port <port>: <reason>".
int listenOnLoopback(int port, const char* what, int& boundPort, std::string& error,
                     int backlog = 16);
// Reads what a non-blocking client has sent, appending it to `into` when that is given (bytes
// after a request are read and dropped); false when the client went away.
bool readClient(int fd, std::string* into);
// An HTTP/1.1 reply that closes the connection; extraHeader lines end in "\r\n".
std::string httpReply(const char* status, const std::string& body, const char* extraHeader = "",
                      const char* contentType = "text/html");

} // namespace emulator
