/*
 * Runs a WebServer whose responder is respond, on a free loopback port. start publishes the chosen
 * address through the process environment and logs it. If the server is not to serve, it then
 * switches to Down, which closes the listener but keeps the port.
 */
#include "emulator/update_server.h"

#include "emulator/event_log.h"
#include "emulator/printable.h"

#include <cstdlib>

namespace emulator {

UpdateServer::UpdateServer(EventLoop& loop)
    : server(
          loop, [this](const HttpRequest& request) { return respond(request); }, "update") {}

bool UpdateServer::start(bool serving, const std::string& answer, std::string& error) {
    answerText = answer;
    if (!server.start(0, error))
        return false;
    std::string address = "127.0.0.1:" + std::to_string(server.port());
    // Overwrites any earlier value, and child processes started after this inherit it.
    setenv("QUILP_UPDATE_SERVER", address.c_str(), 1);
    eventLog.event("update server %s", address.c_str());
    // The listener is opened first even when it will be down, so a port exists to publish. A later
    // setMode other than Down or Hang reopens it on that same port.
    if (!serving)
        server.setMode(WebServer::Down, 0);
    return true;
}

std::string UpdateServer::respond(const HttpRequest& request) {
    eventLog.event("update request %s %s %s", printable(request.method).c_str(),
                   printable(request.target).c_str(), printable(request.version).c_str());
    // Every header is logged, made printable, before the request is judged.
    for (const HttpField& field : request.fields)
        eventLog.event("update header %s: %s", printable(field.name).c_str(),
                       printable(field.value).c_str());
    // Only an exact match is answered: any query string or other method gets 404.
    if (request.method == "GET" && request.target == "/quilp_text.php")
        return httpReply("200 OK", answerText);
    return httpReply("404 Not Found", "Error 404: not found\n");
}

} // namespace emulator
