#pragma once
// The settings plug-in's update server on 127.0.0.1: "GET /quilp_text.php" is answered with the
// text given on the command line, and every request is logged with its headers. Its address goes
// into QUILP_UPDATE_SERVER of the emulator's own environment, so that a plug-in the emulator
// loads and every program it starts ask this server and never one outside the machine. Without
// an answer text it is down: the query is refused at once.

#include "emulator/event_loop.h"
#include "emulator/web_server.h"

#include <string>

namespace emulator {

class UpdateServer {
  public:
    explicit UpdateServer(EventLoop& loop);

    // Listens on a free port and publishes its address; serving false: down from the start.
    bool start(bool serving, const std::string& answer, std::string& error);
    int port() const { return server.port(); }
    void setMode(WebServer::Mode mode, int slowMs) { server.setMode(mode, slowMs); }
    void tick(TimePoint now) { server.tick(now); }

  private:
    std::string respond(const HttpRequest& request);

    std::string answerText;
    WebServer server;
};

} // namespace emulator
