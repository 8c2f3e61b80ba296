#pragma once
// The emulator's one thread: a poll() loop over its sockets and pipes, woken also by the
// earliest deadline its parts ask for (the next packet to play, a filter's time-out, ...).

#include <chrono>
#include <functional>
#include <map>

namespace emulator {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class EventLoop {
  public:
    using Handler = std::function<void(short events)>;

    // Calls handler with the poll events whenever fd is ready for `events`.
    void watch(int fd, short events, Handler handler);
    void setEvents(int fd, short events);
    void unwatch(int fd);
    // The next turn waits no later than `at`; asked anew before every turn.
    void wakeBy(TimePoint at);
    // Waits for the first event or deadline, then runs the handlers of the ready descriptors.
    void turn();

  private:
    struct Entry {
        short events;
        Handler handler;
        unsigned generation;
    };
    std::map<int, Entry> entries;
    unsigned generations = 0;
    TimePoint deadline = TimePoint::max();
};

} // namespace emulator
