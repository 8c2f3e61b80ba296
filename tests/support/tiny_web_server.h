#pragma once
// A stand-in for the GUI host's web server on 127.0.0.1 and a free port: it records each request
// (up to its blank line) and answers it with whatever the test's function returns.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class TinyWebServer {
  public:
    // Answer of a request; holdOpen keeps the connection open without answering.
    struct Reply {
        std::string text;
        bool holdOpen = false;
    };
    using Answer = std::function<Reply(const std::string& request)>;

    explicit TinyWebServer(Answer answer);
    ~TinyWebServer();
    TinyWebServer(const TinyWebServer&) = delete;
    TinyWebServer& operator=(const TinyWebServer&) = delete;

    int port() const { return listeningPort; }
    std::vector<std::string> requests();

  private:
    void serve();

    Answer answer;
    int listener = -1;
    int listeningPort = 0;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<std::string> received;
    std::vector<int> held;
    std::thread thread;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int unusedPort();

} // namespace testing_support
