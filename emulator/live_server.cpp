/*
 * Serves the live page on loopback: its files, a stream of server-sent events, and POST controls
 * that run as script commands. Each connection is a Client keyed by an id that only grows, and it
 * starts in Reading. readable and respond turn it into Replying, Answering (waiting for a
 * command's result) or Streaming. tick sends frames and state to streaming clients, ends overdue
 * reads and drops failed or lagging clients. Output queues in each client and is written by flush,
 * which watches POLLOUT only while some remains. The event log's listener feeds lines to pages and
 * keeps recent ones for newcomers.
 */
#include "emulator/live_server.h"

#include "emulator/child_command.h"
#include "emulator/event_log.h"
#include "emulator/http_request.h"
#include "emulator/live_control.h"
#include "emulator/plugin_directory.h"
#include "emulator/printable.h"
#include "emulator/web_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace emulator {

namespace {

// A head that reaches 8192 bytes without its empty line is refused as too long.
constexpr size_t requestLimit = 8192;
// A client still in Reading 10 seconds after it connected is dropped by tick.
constexpr auto readingLimit = std::chrono::seconds(10);
// Frames are sent at most every 100 ms and the state every 500 ms.
constexpr auto frameInterval = std::chrono::milliseconds(100);
constexpr auto stateInterval = std::chrono::milliseconds(500);
constexpr size_t recentLimit = 500; // log lines a page gets when it comes
// Output a page has not taken yet: past the first, it misses frames (and gets the whole screen
// later); past the second it is let go.
constexpr size_t frameBacklog = 512 * 1024;
// Checked in heard: a streaming page with more than 8 MiB unsent becomes lagging, and its next
// flush reports failure, so it is dropped.
constexpr size_t lagLimit = 8 * 1024 * 1024;

// A control carries its parameter in the address; a request that announces a body is refused.
bool announcesBody(const HttpRequest& request) {
    const std::string* length = request.field("Content-Length");
    // A Content-Length of "0" counts as no body; any Transfer-Encoding field, whatever its value,
    // counts as a body.
    return (length && *length != "0") || request.field("Transfer-Encoding");
}

const char* contentType(const std::string& name) {
    static const char* const types[][2] = {{".html", "text/html; charset=utf-8"},
                                           {".css", "text/css; charset=utf-8"},
                                           {".js", "text/javascript; charset=utf-8"},
                                           {".svg", "image/svg+xml"},
                                           {".png", "image/png"}};
    for (const auto& type : types) {
        size_t length = std::strlen(type[0]);
        // Besides the extension, everything before it must be letters, digits, '-' and '_', so
        // names with '/', ".." or a second dot get no type and are not served. "app.js" passes;
        // "a/b.js" and "x.min.js" fail.
        if (name.size() > length && name.compare(name.size() - length, length, type[0]) == 0 &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789-_") == name.size() - length)
            return type[1];
    }
    return nullptr;
}

} // namespace

std::string liveFilesFolder() {
    std::string folder = emulatorFolder();
    // The folder is joined without adding a separator; an empty emulatorFolder result gives an
    // empty string.
    return folder.empty() ? "" : folder + "../share/quilp_text/live";
}

LiveServer::~LiveServer() {
    // Only a start that got as far as listening also installed the log listener, so only then is
    // it removed. This comes first, so the log stops calling into this object while it is torn
    // down.
    if (listener >= 0)
        eventLog.setListener(nullptr); // parts that outlive this one log on
    for (auto& [id, client] : clients)
        close(client.fd);
    if (listener >= 0)
        close(listener);
}

bool LiveServer::start(int port, const std::string& folder, Receiver shown, std::string& error) {
    receiver = std::move(shown);
    files = folder;
    // Only index.html is checked before listening; other files are looked up per request.
    if (access((files + "/index.html").c_str(), R_OK) != 0) {
        error = "the live page's files are not in " + files;
        return false;
    }
    // listenOnLoopback puts the port it bound into boundPort, which the Host and Origin checks and
    // the log line use.
    listener = listenOnLoopback(port, "live page", boundPort, error);
    if (listener < 0)
        return false;
    loop.watch(listener, POLLIN, [this](short) { accept(); });
    eventLog.setListener([this](const std::string& line) { heard(line); });
    eventLog.event("live page http://127.0.0.1:%d/", boundPort);
    return true;
}

void LiveServer::accept() {
    // The new socket is non-blocking, so reads and sends never stall the loop, and close-on-exec
    // keeps it out of programs this process starts.
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        adopt(fd);
}

void LiveServer::adopt(int fd) {
    // Ids only grow, so a callback holding the id of a dropped client finds nothing rather than a
    // later client.
    unsigned id = ++lastClientId;
    Client& client = clients[id];
    client.fd = fd;
    client.deadline = Clock::now() + readingLimit;
    loop.watch(fd, POLLIN, [this, id](short events) {
        // Pending output is written first. When that fails the client is dropped, and the return
        // skips readable because the Client no longer exists.
        if (events & POLLOUT) {
            auto found = clients.find(id);
            if (found != clients.end() && !flush(found->second))
                return drop(id);
        }
        // Any other event, hang-up and error included, goes to readable, where a failing read
        // drops the client.
        if (events & ~POLLOUT)
            readable(id);
    });
}

void LiveServer::readable(unsigned id) {
    auto found = clients.find(id);
    if (found == clients.end())
        return;
    Client& client = found->second;
    // Whatever follows the request is read and dropped.
    if (!readClient(client.fd, client.state == Client::Reading ? &client.input : nullptr))
        return drop(id); // the browser went away
    // Only in Reading is the input kept; in later states the read just empties the socket and
    // notices a closed connection.
    if (client.state != Client::Reading)
        return;
    size_t end = requestHeadLength(client.input);
    // Waits for more bytes until the head is complete or 8192 bytes have come without it.
    if (end == std::string::npos && client.input.size() < requestLimit)
        return;
    // A head that is too long gets a 400. Otherwise the input is cut to the head, so respond never
    // sees body bytes.
    if (end == std::string::npos)
        refuse(client, "a request", "400 Bad Request", "the request is too long");
    else
        client.input.resize(end);
    // refuse has already set Replying, so a head that is too long gets only its 400.
    if (client.state == Client::Reading)
        respond(id, client);
    // Sends what is ready now; once a reply is fully written flush returns false, and the
    // connection closes.
    if (!flush(client))
        drop(id);
}

void LiveServer::respond(unsigned id, Client& client) {
    HttpRequest request;
    std::string self = "127.0.0.1:" + std::to_string(boundPort);
    std::string alias = "localhost:" + std::to_string(boundPort);
    if (!parseHttpRequest(client.input, request))
        return refuse(client, "a request", "400 Bad Request", "not an HTTP request");
    std::string what = request.method + " " + request.target;
    const std::string* hostField = request.field("Host");
    const std::string host = hostField ? *hostField : "";
    if (host != self && host != alias)
        return refuse(client, what + " for host \"" + host + "\"", "403 Forbidden",
                      "this server answers to " + self + " only");
    std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method == "GET" && path == "/events")
        return startStream(client);
    // A GET for anything but a control path is served as a file. A GET for a control path falls
    // through to the 405 below.
    if (request.method == "GET" && !isLiveControl(path)) {
        // The page's files; everything else is a control.
        const char* type = nullptr;
        std::string body = staticFile(path, type);
        if (!type)
            return reply(client, "404 Not Found", "no " + printable(path) + " here\n");
        return reply(client, "200 OK", body, type);
    }
    if (request.method != "GET" && request.method != "POST")
        return refuse(client, what, "405 Method Not Allowed", "only GET and POST are served");
    if (request.method != "POST")
        return refuse(client, what, "405 Method Not Allowed", "a control is a POST request");
    const std::string* origin = request.field("Origin");
    // A missing or empty Origin passes; one that is present must be this page's own address on
    // either host name.
    if (origin && !origin->empty() && *origin != "http://" + self && *origin != "http://" + alias)
        return refuse(client, what, "403 Forbidden", "control requests come from this page only");
    if (announcesBody(request))
        return refuse(client, what, "400 Bad Request",
                      "a control request has no body: its parameter goes in the address");
    std::string command, error;
    // The receiver's current channel count bounds the /zap check.
    if (!liveControlCommand(request.target, receiver.state().channels, command, error))
        return refuse(client, what, "400 Bad Request", error);
    submit(id, client, command, what);
}

// A request that is not served, logged with why.
void LiveServer::refuse(Client& client, const std::string& what, const char* status,
                        const std::string& why) {
    std::string shownWhy = printable(why);
    // %.3s logs only the first three characters of status, its code, as in "403".
    eventLog.event("live: %s -> %.3s %s", printable(what).c_str(), status, shownWhy.c_str());
    reply(client, status, shownWhy + "\n");
}

void LiveServer::reply(Client& client, const char* status, const std::string& body,
                       const char* type) {
    // Every reply forbids caching and type sniffing. Setting Replying makes flush close the
    // connection once the reply has been written.
    client.output += httpReply(
        status, body, "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n", type);
    client.state = Client::Replying;
}

std::string LiveServer::staticFile(const std::string& path, const char*& type) const {
    // "/" serves index.html; otherwise the leading slash is dropped, and contentType's check keeps
    // the name to one plain component.
    std::string name = path == "/" ? "index.html" : path.substr(1);
    type = contentType(name);
    std::ifstream in(files + "/" + name, std::ios::binary);
    // A name with no allowed type, or a file that cannot be opened, leaves type null, which
    // respond turns into a 404.
    if (!type || !in) {
        type = nullptr;
        return "";
    }
    std::ostringstream body;
    body << in.rdbuf();
    return body.str();
}

void LiveServer::submit(unsigned id, Client& client, const std::string& command,
                        const std::string& what) {
    // In Answering the connection stays open without output while the command runs. readable
    // ignores further input, and tick applies no deadline, dropping the client only if flush
    // fails.
    client.state = Client::Answering;
    eventLog.event("live: %s -> %s", printable(what).c_str(), printable(command).c_str());
    bool status = command == "status";
    // The callback looks the client up by id because the page may be dropped before the result
    // comes.
    commands.submit(command, [this, id, status](const std::string& result) {
        auto found = clients.find(id);
        if (found == clients.end())
            return; // the page gave up waiting
        // An empty result means success: /status answers with the receiver's status report, and
        // other controls with "ok". Any other result is sent as a 409.
        if (result.empty())
            reply(found->second, "200 OK", status ? receiver.statusReport() : "ok\n");
        else
            reply(found->second, "409 Conflict", printable(result) + "\n");
        if (!flush(found->second))
            drop(id);
    });
}

void LiveServer::startStream(Client& client) {
    client.state = Client::Streaming;
    client.wholeFrame = true;
    // retry asks the browser to reconnect 1000 ms after the stream breaks.
    client.output += "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                     "Cache-Control: no-cache\r\nConnection: close\r\n\r\nretry: 1000\n\n";
    // A new page first gets hello, then up to 500 recent log lines.
    client.output += serverSentEvent("hello", hello());
    for (const std::string& line : recentLines)
        client.output += serverSentEvent("log", line);
    // Frames and state fall due at once, so the next tick sends the whole screen and the state.
    nextFrame = Clock::now(); // its first frame at once
    nextState = nextFrame;
    eventLog.event("live: a page watches");
}

std::string LiveServer::hello() const {
    double seconds = EventLog::seconds();
    // Pairs the log clock's seconds with wall-clock milliseconds taken at about the same moment.
    auto epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    char head[128];
    std::snprintf(head, sizeof head, "{\"seconds\":%.3f,\"epochMs\":%lld,\"channels\":%zu,",
                  seconds, static_cast<long long>(epoch), receiver.state().channels);
    std::string text = std::string(head) + "\"plugins\":[";
    std::vector<PluginDescriptor> plugins = listPlugins(receiver.root);
    // Every plug-in entry but the first is preceded by a comma.
    for (size_t i = 0; i < plugins.size(); ++i)
        text += (i ? ",{\"name\":" : "{\"name\":") + jsonString(plugins[i].name) +
                ",\"title\":" + jsonString(plugins[i].title) +
                ",\"description\":" + jsonString(plugins[i].description) + "}";
    return text + "]}";
}

bool LiveServer::flush(Client& client) {
    while (!client.output.empty()) {
        ssize_t n = send(client.fd, client.output.data(), client.output.size(),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN or EINTR ends the loop with data left; POLLOUT is then watched below, so writing
        // resumes when the socket takes more.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        // Zero bytes written or any other error means the connection can no longer be written.
        if (n <= 0)
            return false;
        client.output.erase(0, static_cast<size_t>(n));
    }
    if (client.state == Client::Replying && client.output.empty())
        return false; // answered: the connection closes
    loop.setEvents(client.fd, client.output.empty() ? POLLIN : POLLIN | POLLOUT);
    // A lagging client reports failure even after a successful write, so its caller drops it.
    return !client.lagging;
}

void LiveServer::drop(unsigned id) {
    auto found = clients.find(id);
    if (found == clients.end())
        return;
    Client& client = found->second;
    bool watching = client.state == Client::Streaming;
    if (client.lagging)
        eventLog.event("live: a page has fallen behind and is let go");
    // Unread bytes at close would reset the connection and could destroy the reply in flight.
    char drain[512];
    // Reads whatever the client sent and was not yet read, then half-closes the socket before
    // closing it.
    while (recv(client.fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    shutdown(client.fd, SHUT_WR);
    loop.unwatch(client.fd);
    close(client.fd);
    clients.erase(found);
    // Only streaming pages are logged as gone.
    if (watching)
        eventLog.event("live: a page has gone");
}

// Called for every log line, also while the server is in the middle of something: it only adds
// to what the pages will be sent.
void LiveServer::heard(const std::string& line) {
    // Keeps the last 500 lines for pages that come later.
    recentLines.push_back(line);
    if (recentLines.size() > recentLimit)
        recentLines.pop_front();
    for (auto& [id, client] : clients) {
        if (client.state != Client::Streaming || client.lagging)
            continue;
        // Queued only for streaming pages that are not lagging; flush sends it later.
        client.output += serverSentEvent("log", line);
        // Once lagging, a page is sent no more lines, and its next flush returns false, which
        // drops it.
        client.lagging = client.output.size() > lagLimit;
    }
}

void LiveServer::screenChanged() {
    // latestChange follows every change, while firstChange keeps the first one since the last
    // frame; sendFrames sets it back to -1.
    latestChange = EventLog::seconds();
    if (firstChange < 0)
        firstChange = latestChange;
}

void LiveServer::sendFrames(TimePoint now) {
    // The screen is copied and compared once per call. The whole and the changed event are each
    // encoded at most once and shared by all pages.
    std::vector<uint8_t> current = screen.copy();
    LiveFrames::Area area;
    // Called even when every page skips this frame, so seen advances anyway.
    bool changed = frames.changedArea(current, area);
    std::string whole, change;
    for (auto& [id, client] : clients) {
        if (client.state != Client::Streaming)
            continue;
        // A page with more than 512 KiB unsent skips this frame. Since seen has already absorbed
        // the change, the page gets the whole screen later instead of losing it.
        if (client.output.size() > frameBacklog) {
            client.wholeFrame = true; // this one is skipped
            continue;
        }
        if (client.wholeFrame) {
            if (whole.empty())
                whole =
                    LiveFrames::frameEvent(current, {0, 0, Screen::width, Screen::height}, -1, -1);
            client.output += whole;
            client.wholeFrame = false;
        } else if (changed) {
            if (change.empty())
                change = LiveFrames::frameEvent(current, area, firstChange, latestChange);
            client.output += change;
        }
    }
    // Frames stop until screenChanged runs again or a page wants a whole screen.
    firstChange = -1;
    nextFrame = now + frameInterval;
}

void LiveServer::sendState(TimePoint now) {
    // Sends channel, channel count, PMT PID and STC from the receiver's state, with the log
    // clock's seconds, to every streaming page.
    State state = receiver.state();
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"channel\":%zu,\"channels\":%zu,\"pmt\":%d,\"stc\":%llu,\"seconds\":%.3f}",
                  state.channel, state.channels, state.pmtPid,
                  static_cast<unsigned long long>(state.stc), EventLog::seconds());
    std::string event = serverSentEvent("state", text);
    for (auto& [id, client] : clients)
        if (client.state == Client::Streaming)
            client.output += event;
    nextState = now + stateInterval;
}

void LiveServer::tick(TimePoint now) {
    if (listener < 0)
        return;
    // watched: some page is streaming. wholeWanted: some page owes a whole screen and is within
    // 512 KiB, so a frame would actually be sent.
    bool watched = false, wholeWanted = false;
    for (auto& [id, client] : clients) {
        watched |= client.state == Client::Streaming;
        wholeWanted |= client.wholeFrame && client.output.size() <= frameBacklog;
    }
    // Frames go out only when something changed or a page wants a whole screen, and no more often
    // than every 100 ms; an early tick asks the loop to wake at nextFrame.
    if (watched && (firstChange >= 0 || wholeWanted)) {
        if (now >= nextFrame)
            sendFrames(now);
        else
            loop.wakeBy(nextFrame);
    }
    // While watched, the loop is always asked to wake for the next state, which sendState has just
    // moved 500 ms on.
    if (watched) {
        if (now >= nextState)
            sendState(now);
        loop.wakeBy(nextState);
    }
    // With nobody watching, pending changes are forgotten; a page that comes later gets the whole
    // screen.
    if (!watched)
        firstChange = -1; // nobody to show it to; a page that comes gets the whole screen
    std::vector<unsigned> done;
    // This flush also sends the events queued above. Ids are collected first because drop erases
    // from clients, which would break this loop.
    for (auto& [id, client] : clients)
        if ((client.state == Client::Reading && now >= client.deadline) || !flush(client))
            done.push_back(id);
        else if (client.state == Client::Reading)
            loop.wakeBy(client.deadline);
    for (unsigned id : done)
        drop(id);
}

} // namespace emulator
