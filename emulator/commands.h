#pragma once
// The emulator's timed commands, one per line, from a script (a file, or standard input) and
// from the control socket "<root>/.emu/control". They run one after the other in the order they
// arrived; "wait", "at" and "wait-end" hold back the ones behind them. A control connection gets
// one answer line for every line it sent, in turn: "ok" or "error: <why>" once the command has
// run, "ok" for an empty or comment line, an error for a line longer than 4096 bytes (which runs
// nothing). Other parts of the emulator (the live page) submit commands with a reply of their own.

#include "emulator/event_loop.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace emulator {

class Commands {
  public:
    // Runs one command (not a waiting one); returns "" or why it failed.
    using Runner = std::function<std::string(const std::vector<std::string>& words)>;

    Commands(EventLoop& eventLoop, Runner runner, std::function<bool()> endReached,
             TimePoint startTime)
        : loop(eventLoop), run(std::move(runner)), playedToEnd(std::move(endReached)),
          started(startTime) {}
    ~Commands();

    // "-" reads standard input; commands run as they come.
    bool readScript(const std::string& path, std::string& error);
    bool listenControl(const std::string& path, std::string& error);
    // Queues one command line; reply gets "" or why it failed once it has run.
    using Reply = std::function<void(const std::string& result)>;
    void submit(const std::string& line, Reply reply);
    void tick(TimePoint now);
    // Called by a command while it runs: its answer and the commands behind it wait until
    // settled() is true (it sets the answer, "" for ok), or until limit, when the answer is
    // `late`. The caller wakes the loop when settled() may have become true.
    using Settled = std::function<bool(std::string& answer)>;
    void holdUntil(Settled settled, TimePoint limit, const std::string& late);

  private:
    struct Pending {
        std::string line;
        int origin = -1;     // control connection, or -1 for the script and a submitted command
        Reply reply;         // of a submitted command
        std::string refused; // why the line is answered without running it
    };
    // What a descriptor has sent of its current line.
    struct Input {
        std::string text;
        bool overlong = false; // too long already: dropped up to its end
        std::string start;     // of an overlong line, for the log
    };
    void take(Input& input, int origin);
    void queueLine(Input& input, const std::string& line, int origin);
    void logFailure(const std::string& line, const std::string& why);
    void readable(int fd, int origin);
    void answer(const Pending& asker, const std::string& result);
    // Starts a waiting command; false when the line is not one.
    bool startWait(const std::vector<std::string>& words, TimePoint now, std::string& result);

    EventLoop& loop;
    Runner run;
    std::function<bool()> playedToEnd;
    TimePoint started;
    std::deque<Pending> queue;
    std::map<int, Input> partial; // by descriptor
    int script = -1, control = -1;
    std::string controlPath;
    // The command being waited on.
    bool waiting = false, waitingForEnd = false;
    TimePoint resumeAt;
    Pending waitAsker; // who gets the answer of the command waited on
    // A command holding the ones behind it until something settles.
    Settled held;
    std::string heldLine, heldLate;
};

std::vector<std::string> splitWords(const std::string& line);

} // namespace emulator
