/*
 * Each turn polls the watched descriptors once, waiting at most until the earliest deadline asked
 * for since the previous turn. It then runs the handlers of the descriptors that are still
 * watched.
 */
#include "emulator/event_loop.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace emulator {

void EventLoop::watch(int fd, short events, Handler handler) {
    // Each watch gets a new generation, so turn() can skip a descriptor that a handler watched
    // again during the same turn.
    entries[fd] = Entry{events, std::move(handler), ++generations};
}

void EventLoop::setEvents(int fd, short events) {
    auto found = entries.find(fd);
    if (found != entries.end())
        found->second.events = events;
}

void EventLoop::unwatch(int fd) {
    entries.erase(fd);
}

void EventLoop::wakeBy(TimePoint at) {
    if (at < deadline)
        deadline = at;
}

void EventLoop::turn() {
    std::vector<pollfd> ready;
    std::vector<unsigned> generation;
    for (const auto& [fd, entry] : entries) {
        ready.push_back(pollfd{fd, entry.events, 0});
        generation.push_back(entry.generation);
    }
    int timeout = -1;
    if (deadline != TimePoint::max()) {
        // The wait is rounded up and clamped to 0–1000 ms: with 2500 ms left it waits 1000 ms, and
        // a passed deadline does not wait.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = wait < 0 ? 0 : wait > 1000 ? 1000 : static_cast<int>(wait);
    }
    deadline = TimePoint::max();
    if (poll(ready.data(), ready.size(), timeout) <= 0)
        return;
    for (size_t i = 0; i < ready.size(); ++i) {
        if (!ready[i].revents)
            continue;
        // A handler may have closed this descriptor, or another one that got its number again.
        auto found = entries.find(ready[i].fd);
        if (found == entries.end() || found->second.generation != generation[i])
            continue;
        // The handler is copied because it may unwatch its own descriptor, which destroys the
        // stored one.
        Handler handler = found->second.handler;
        handler(ready[i].revents);
    }
}

} // namespace emulator
