#include "emulator/update_server.h"

#include "emulator/event_log.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace emulator {

UpdateServer::UpdateServer(EventLoop& loop)
    : server(
          loop, [this](const std::string& request) { return respond(request); }, "update") {}

bool UpdateServer::start(bool serving, const std::string& answer, std::string& error) {
    answerText = answer;
    if (!server.start(0, error))
        return false;
    std::string address = "127.0.0.1:" + std::to_string(server.port());
    setenv("QUILP_UPDATE_SERVER", address.c_str(), 1);
    eventLog.event("update server %s", address.c_str());
    if (!serving)
        server.setMode(WebServer::Down, 0);
    return true;
}

std::string UpdateServer::respond(const std::string& request) {
    std::istringstream lines(request);
    std::string line, path;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    eventLog.event("update request %s", line.c_str());
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        eventLog.event("update header %s", line.c_str());
    }
    std::istringstream words(request);
    std::string method;
    words >> method >> path;
    if (method == "GET" && path == "/quilp_text.php")
        return httpReply("200 OK", answerText);
    return httpReply("404 Not Found", "Error 404: not found\n");
}

} // namespace emulator
