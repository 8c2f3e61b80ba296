#pragma once
// The one-second clock of the daemon: one-shot timers (removing the banner and the error row)
// and the start and channel-change times of the status report. The SIGALRM handler only records
// the tick; the main loop calls onAlarm, which re-arms the clock and counts the timers down.

#include <cstdint>
#include <mutex>

struct TimerEntry {
    TimerEntry* next;
    int seconds;
    void (*callback)(int);
    int argument;
};

class TimerList {
  public:
    TimerList() = default;
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;
    ~TimerList();

    // Adds a one-shot timer that fires after `seconds` ticks; starts the clock if it is stopped.
    int addTimer(int seconds, void (*callback)(int), int argument);
    // One tick of the clock: re-arms it, or stops it when no timer is left.
    void onAlarm();
    // Counts every timer down by one second and runs those that reach 0.
    void countDown();

    bool isArmed();

    int32_t started = 0;   // main thread only
    int32_t channelUp = 0; // main thread only

  private:
    std::mutex lock; // timers are added from any thread (a fatal report) and run on the main one
    int armed = 0;
    TimerEntry* head = nullptr;
};

extern TimerList& timerList;
