#pragma once
// The live page: a browser on this machine watches the emulated screen as it changes, the event
// log as it grows, the channel and the clock, and steers the receiver with a remote control.
// Served on 127.0.0.1 only, by the emulator's loop:
//   GET /, /live.css, ...   the page's files, from one flat folder (names of letters, digits,
//                           '-' and '_' ending in .html, .css, .js, .svg or .png)
//   GET /events             server-sent events: "hello" (the log's clock against the wall clock,
//                           the channels, the plug-ins), the last log lines, the whole screen;
//                           then "log", "frame" (see live_events.h) and "state" (channel, PMT
//                           PID, clock) as they come
//   POST /key?name=ok, ...  the controls of live_control.h, run as script commands in turn with
//                           the others and answered once they have run: 200 "ok" (/status: the
//                           daemon's report) or 409 with why the command failed. A request that
//                           is not one of them gets 400 with why, and runs nothing.
// A request must name this server in its Host header and a control request sent by a page must
// come from this page (its Origin), so that neither another site open in the browser nor a name
// that resolves to 127.0.0.1 can steer the receiver.
//
// Frames go out at most ten a second: the first change after a quiet while at once, the ones
// that follow gathered. A page that cannot keep up is sent the whole screen once it can.

#include "emulator/commands.h"
#include "emulator/event_loop.h"
#include "emulator/live_events.h"
#include "emulator/screen.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace emulator {

class LiveServer {
  public:
    struct State {
        size_t channel; // 1-based
        size_t channels;
        int pmtPid;
        uint64_t stc;
    };
    // What the page shows of the receiver.
    struct Receiver {
        std::string root; // its plug-ins are listed
        std::function<State()> state;
        std::function<std::string()> statusReport;
    };

    LiveServer(EventLoop& eventLoop, Screen& emulatedScreen, Commands& commandQueue)
        : loop(eventLoop), screen(emulatedScreen), commands(commandQueue) {}
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free one) and serves the files of folder; from then on
    // hears the event log.
    bool start(int port, const std::string& folder, Receiver shown, std::string& error);
    int port() const { return boundPort; }
    // Serves a connected, non-blocking client as one that has just been accepted, and closes it
    // when done (the fuzzing harness hands it one end of a socket pair).
    void adopt(int fd);
    // The screen has changed (the emulator has just logged it).
    void screenChanged();
    // Sends what is due: frames, the state, pending output.
    void tick(TimePoint now);

  private:
    struct Client {
        int fd;
        enum State { Reading, Answering, Replying, Streaming } state = Reading;
        std::string input, output;
        bool wholeFrame = false; // a streaming page that needs the whole screen next
        bool lagging = false;    // it has fallen so far behind that it is let go
        TimePoint deadline;      // Reading: let go then
    };
    void accept();
    void readable(unsigned id);
    void respond(unsigned id, Client& client);
    void refuse(Client& client, const std::string& what, const char* status,
                const std::string& why);
    void reply(Client& client, const char* status, const std::string& body,
               const char* type = "text/plain; charset=utf-8");
    std::string staticFile(const std::string& path, const char*& type) const;
    void startStream(Client& client);
    void submit(unsigned id, Client& client, const std::string& command, const std::string& what);
    // Writes what it can; false when the client is done with or gone.
    bool flush(Client& client);
    void drop(unsigned id);
    void heard(const std::string& line);
    void sendFrames(TimePoint now);
    void sendState(TimePoint now);
    std::string hello() const;

    EventLoop& loop;
    Screen& screen;
    Commands& commands;
    Receiver receiver;
    std::string files;
    int listener = -1;
    int boundPort = 0;
    unsigned lastClientId = 0;
    std::map<unsigned, Client> clients;
    std::deque<std::string> recentLines;
    LiveFrames frames;
    double firstChange = -1; // when the oldest change not yet sent was noticed
    double latestChange = -1;
    TimePoint nextFrame, nextState;
};

// The page's files beside the emulator (the build tree and an installation alike), or "".
std::string liveFilesFolder();

} // namespace emulator
