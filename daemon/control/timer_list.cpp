#include "control/timer_list.h"

#include "control/signals.h"

#include <csignal>
#include <unistd.h>

namespace {
// The list outlives static destruction (a worker may still report a fatal condition while the
// process exits); what ends with the process is the clock.
struct StopClockAtExit {
    ~StopClockAtExit() { signal(SIGALRM, SIG_IGN); }
};
} // namespace

TimerList& timerList = *new TimerList;
static StopClockAtExit stopClockAtExit;

TimerList::~TimerList() {
    while (head) {
        TimerEntry* next = head->next;
        delete head;
        head = next;
    }
}

int TimerList::addTimer(int seconds, void (*callback)(int), int argument) {
    std::lock_guard<std::mutex> guard(lock);
    head = new TimerEntry{head, seconds, callback, argument};
    if (armed == 0) {
        installAlarmHandler();
        armed = 1;
        alarm(armed);
    }
    return 1;
}

void TimerList::onAlarm() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!head) {
            // The tick that finds the list empty stops the clock.
            signal(SIGALRM, SIG_IGN);
            armed = 0;
            return;
        }
        alarm(armed);
    }
    countDown();
}

void TimerList::countDown() {
    TimerEntry* due = nullptr;
    TimerEntry** dueTail = &due;
    {
        std::lock_guard<std::mutex> guard(lock);
        TimerEntry** link = &head;
        while (TimerEntry* entry = *link) {
            if (--entry->seconds > 0) {
                link = &entry->next;
                continue;
            }
            *link = entry->next;
            entry->next = nullptr;
            *dueTail = entry;
            dueTail = &entry->next;
        }
    }
    // Callbacks run without the lock: they may add timers of their own.
    while (due) {
        TimerEntry* entry = due;
        due = entry->next;
        entry->callback(entry->argument);
        delete entry;
    }
}

bool TimerList::isArmed() {
    std::lock_guard<std::mutex> guard(lock);
    return armed != 0;
}
