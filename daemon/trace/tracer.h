#pragma once
// The levelled trace of the daemon: one queue of formatted lines and one sink that takes them,
// oldest first, one line per call. Lines wait while no sink can take them, at most
// Tracer::maxQueued of them and none older than Tracer::maxAge seconds.

#include "base/shared_value.h"
#include "trace/trace_sink.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

// Fatal conditions, each reported once per process life as a level-0 line and, where a display
// is registered, on screen.
enum FatalCode { FatalCoreDump = 0, FatalHttpAuthentication = 1, FatalSpaceProblem = 2 };

// How a fatal condition is shown besides its line, registered by whoever owns the screen.
struct FatalDisplay {
    // Called before the line is queued.
    void (*show)(int code) = nullptr;
    // The same on the way out after a memory fault, on the thread that faulted, after the line:
    // it waits for no lock longer than a moment and allocates nothing.
    void (*showAfterFault)(int code) = nullptr;
};

struct TraceLine {
    TraceLine* next;
    int32_t stamp;  // when it was queued
    char text[120]; // the line when it is at most 119 characters long
    char* longText; // a heap copy of a longer line, else null
};

class Tracer {
  public:
    static constexpr int maxQueued = 32;
    static constexpr int maxAge = 6000; // seconds
    static constexpr int lineBufferSize = 8192;
    static constexpr int consolePort = 4252;

    using Clock = time_t (*)();
    explicit Tracer(Clock clock = nullptr);
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;
    ~Tracer();

    // Queues one line made of the prefix, the formatted message and "\r\n", unless level is
    // above the configured trace level, and delivers at most one queued line.
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void setSink(int kind);
    // The main loop's one-second wait: delivers one queued line, then waits up to a second for
    // console input or a wake-up.
    void mainLoopWait();
    // Reports a fatal condition once per process life.
    void reportFatal(int code);
    // Any thread may report a fatal condition at any moment: registered before the first one
    // starts.
    void setFatalDisplay(const FatalDisplay& display);
    // The trace level and the time-of-day switch every tracer follows: fields of the daemon's
    // settings, which hands them over while it is made. Until then level 1 and no time stamps.
    static void followSettings(const SharedValue<int>* level, const SharedValue<int>* timeStamps);
    // Writes out (or drops) everything still queued and closes the sink: the end of the process.
    void close();

    // The way out after a memory fault, on the thread that faulted, which may hold any lock for
    // good, the heap's and the streams' included: nothing waits long for a lock, nothing is
    // allocated or freed, and lines reach the sink by plain writes from then on, on every thread.
    // The line first, then the display's showAfterFault.
    void reportFault(int code);
    // The same wait on the way out after a memory fault: one queued line, then a second's pause.
    void waitAfterFault();
    // Writes out what is still queued.
    void closeAfterFault();

    int queuedLines();

  private:
    static int traceLevel();
    static bool timeStamped();
    static int formatLine(char* line, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    static int formatFaultLine(char* line, const char* first, const char* second);
    // The line made of the two texts, from a signal handler.
    void logAfterFault(const char* first, const char* second);
    void append(TraceLine* record);
    void flushOne();
    void flushOneLocked();
    bool deliver(const char* text);
    void put(FILE* stream, const char* text);
    void removeHead();
    void serviceConsole();
    void openConsoleSocket(int kind);
    void closeSink();
    TraceLine* takeSpare();
    TraceLine* takeRecord();

    Clock clock;
    int socket = -1;
    std::mutex lock;
    int sink = 0;
    FILE* serial = nullptr;
    int listening = 0;
    int count = 0;
    TraceLine* head = nullptr;
    TraceLine* tail = nullptr;
    TraceLine* spare[4];
    std::atomic<uint32_t> fatalShown{0};
    std::atomic<bool> faulted{false};
    std::atomic<void (*)(int)> showFatal{nullptr};
    std::atomic<void (*)(int)> showFatalAfterFault{nullptr};
    static std::atomic<const SharedValue<int>*> levelSetting;
    static std::atomic<const SharedValue<int>*> timeStampSetting;
    static std::atomic<long> utcOffset; // seconds east of UTC, as the last stamped line found
};

// The daemon's tracer. Never destroyed: worker threads may still trace while the process exits;
// its queue is written out by close() when the process ends.
extern Tracer& tracer;

// The text of a fatal code, e.g. "Core dump".
const char* fatalText(int code);
