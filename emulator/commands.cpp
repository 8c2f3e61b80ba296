/*
 * Gathers command lines from a script descriptor, from control connections and from submit, and
 * runs them strictly in arrival order from tick. readable drains a descriptor into its Input. take
 * splits that text at newlines, and queueLine turns each line, or an overlong one, into a Pending
 * in queue. tick pops the queue until a command waits: wait and at set resumeAt, wait-end sets
 * waitingForEnd, and a command that called holdUntil leaves held set. The rest of the queue stays
 * put until that wait ends. Each Pending is answered once through answer: to its reply function,
 * to its control connection, or to both.
 */
#include "emulator/commands.h"

#include "emulator/event_log.h"
#include "emulator/printable.h"
#include "emulator/seconds_text.h"
#include "emulator/unix_listener.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator {

namespace {

constexpr double longestWait = 1e6; // seconds: past any test or demonstration
// No command is longer; a longer line is refused whole rather than cut into several commands
// (the tail of a long "log" line would run as a command of its own).
constexpr size_t longestLine = 4096;

} // namespace

// Splits on any run of whitespace, so no word is ever empty and a blank line yields no words.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

Commands::~Commands() {
    // Descriptors 0 to 2 are left open; every other script or control connection still being read
    // is closed.
    for (auto& [fd, input] : partial)
        if (fd > 2) // standard input stays open
            close(fd);
    if (control >= 0) {
        close(control);
        unlink(controlPath.c_str());
    }
}

bool Commands::readScript(const std::string& path, std::string& error) {
    // For "-" descriptor 0 is used as it is, without opening anything.
    script = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (script < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A folder opens, but every read fails: the script would end before its first line.
    struct stat info;
    if (fstat(script, &info) == 0 && S_ISDIR(info.st_mode)) {
        error = (path == "-" ? "standard input" : path) + " is a folder, not a script";
        if (script > 2)
            close(script);
        script = -1;
        return false;
    }
    // The descriptor is made non-blocking so readable can drain it until EAGAIN without stalling
    // the event loop.
    fcntl(script, F_SETFL, fcntl(script, F_GETFL) | O_NONBLOCK);
    partial[script];
    // The script is read with origin -1: its lines run, but no line is written back for them.
    loop.watch(script, POLLIN, [this](short) { readable(script, -1); });
    return true;
}

bool Commands::listenControl(const std::string& path, std::string& error) {
    control = listenUnixSocket(path, 8, error);
    if (control < 0)
        return false;
    controlPath = path;
    loop.watch(control, POLLIN, [this](short) {
        // A failed accept is dropped, and the listening socket stays watched for the next
        // connection.
        int fd = accept4(control, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The entry in partial marks the connection as open; answer only writes to origins still
        // found there.
        partial[fd];
        loop.watch(fd, POLLIN, [this, fd](short) { readable(fd, fd); });
    });
    return true;
}

void Commands::readable(int fd, int origin) {
    Input& input = partial[fd];
    char chunk[1024];
    ssize_t n;
    // Each chunk is split at once, so an overlong line is cut down before its text can grow far
    // past longestLine.
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        input.text.append(chunk, static_cast<size_t>(n));
        take(input, origin);
    }
    // A read of 0 or a hard error ends the descriptor, while EAGAIN only means there is nothing
    // more for now. An unfinished last line is queued before closing, so a script need not end
    // with a newline.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // The end of a script is not the end of the emulator: "quit" is.
        if (!input.text.empty() || input.overlong)
            queueLine(input, input.text, origin);
        loop.unwatch(fd);
        if (fd > 2)
            close(fd);
        partial.erase(fd);
        // Lines already queued from a closed control connection keep their place but get origin
        // -2, so answer writes nothing for them; the script's entries (origin -1) are left alone.
        for (Pending& p : queue)
            if (p.origin == fd && origin >= 0)
                p.origin = -2; // still run, nobody to answer
        if (waitAsker.origin == fd && origin >= 0)
            waitAsker.origin = -2;
    }
}

void Commands::take(Input& input, int origin) {
    size_t end;
    // Every complete line is queued and cut from the text; what remains is an unfinished line.
    while ((end = input.text.find('\n')) != std::string::npos) {
        queueLine(input, input.text.substr(0, end), origin);
        input.text.erase(0, end + 1);
    }
    // The start is kept for the log; the rest up to the line end is dropped as it comes.
    if (input.text.size() > longestLine) {
        // Only the first overflow of a line keeps its start, cut to printableLimit; later chunks
        // of the same line are cleared until a newline arrives.
        if (!input.overlong)
            input.start = input.text.substr(0, printableLimit);
        input.overlong = true;
        input.text.clear();
    }
}

void Commands::queueLine(Input& input, const std::string& line, int origin) {
    // overlong catches a line that grew too long across reads, and the size check catches one that
    // arrived whole, newline included, in a single chunk.
    if (input.overlong || line.size() > longestLine)
        queue.push_back({input.overlong ? input.start : line.substr(0, printableLimit), origin,
                         nullptr, "the line is longer than 4096 bytes"});
    else
        queue.push_back({line, origin, nullptr, ""});
    // The flag is reset here, so the line after an overlong one starts fresh.
    input.overlong = false;
}

void Commands::logFailure(const std::string& line, const std::string& why) {
    eventLog.event("command \"%s\" failed: %s", printable(line).c_str(), printable(why).c_str());
}

void Commands::submit(const std::string& line, Reply reply) {
    // Origin -1 means only the reply function hears the result.
    queue.push_back({line, -1, std::move(reply), ""});
}

void Commands::answer(const Pending& asker, const std::string& result) {
    if (asker.reply)
        asker.reply(result);
    int origin = asker.origin;
    // Origins -1 (the script or submit) and -2 (a closed connection) get no line, and neither does
    // a connection already erased from partial.
    if (origin < 0 || !partial.count(origin))
        return;
    std::string line = result.empty() ? "ok\n" : "error: " + printable(result) + "\n";
    // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE, and MSG_DONTWAIT keeps a full
    // socket from blocking the loop; in either case the answer is lost and logged.
    if (send(origin, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
        eventLog.event("control: answer not delivered");
}

bool Commands::startWait(const std::vector<std::string>& words, TimePoint now,
                         std::string& result) {
    const std::string& name = words[0];
    if (name == "wait-end") {
        waitingForEnd = true;
        return true;
    }
    if (name != "wait" && name != "at")
        return false;
    double seconds;
    if (words.size() != 2 || !parseSeconds(words[1], 0, longestWait, seconds)) {
        result = name + " needs a number of seconds from 0 to 1000000";
        return true;
    }
    // wait counts from now and at counts from started. With started at t0, "at 30" resumes at t0 +
    // 30 s however long the earlier commands took, and if that moment has passed the next tick
    // goes on at once.
    resumeAt = (name == "wait" ? now : started) + toDuration(seconds);
    return true;
}

void Commands::holdUntil(Settled settled, TimePoint limit, const std::string& late) {
    held = std::move(settled);
    resumeAt = limit;
    heldLate = late;
}

void Commands::tick(TimePoint now) {
    for (;;) {
        if (waiting) {
            std::string result;
            // The end of play decides for wait-end, settled() decides for a held command, and
            // otherwise the clock decides.
            bool over = waitingForEnd ? playedToEnd() : held ? held(result) : now >= resumeAt;
            // A held command that has not settled by its limit ends with the late answer. For
            // example, a limit of now + 5 s gives the answer `late` on the first tick 5 s later.
            if (!over && held && now >= resumeAt) {
                over = true;
                result = heldLate;
            }
            if (!over) {
                // wait-end has no time of its own, so no wake-up is asked for; only a later tick
                // can find the end reached.
                if (!waitingForEnd)
                    loop.wakeBy(resumeAt);
                return;
            }
            if (!result.empty())
                logFailure(heldLine, result);
            waiting = waitingForEnd = false;
            held = nullptr;
            // The waiter is answered only when its wait ends, and the loop then goes on with the
            // queue behind it.
            answer(waitAsker, result);
        }
        if (queue.empty())
            return;
        Pending next = queue.front();
        queue.pop_front();
        if (!next.refused.empty()) {
            logFailure(next.line, next.refused);
            answer(next, next.refused);
            continue;
        }
        std::vector<std::string> words = splitWords(next.line);
        // Nothing to run, but a client that sent it may be waiting for its answer.
        if (words.empty() || words[0][0] == '#') {
            answer(next, "");
            continue;
        }
        std::string result;
        if (startWait(words, now, result)) {
            if (!result.empty()) {
                logFailure(next.line, result);
                answer(next, result);
                continue;
            }
            waiting = true;
            waitAsker = next;
            continue;
        }
        result = run(words);
        // run may have called holdUntil. A hold with no failure makes this command wait to settle,
        // while a failing command drops any hold it set.
        if (held && result.empty()) {
            waiting = true;
            waitAsker = next;
            heldLine = next.line;
            continue;
        }
        held = nullptr;
        if (!result.empty())
            logFailure(next.line, result);
        answer(next, result);
    }
}

} // namespace emulator
