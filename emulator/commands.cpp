#include "emulator/commands.h"

#include "emulator/event_log.h"
#include "emulator/unix_listener.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace emulator {

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

Commands::~Commands() {
    for (auto& [fd, text] : partial)
        if (fd > 2) // standard input stays open
            close(fd);
    if (control >= 0) {
        close(control);
        unlink(controlPath.c_str());
    }
}

bool Commands::readScript(const std::string& path, std::string& error) {
    script = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (script < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    fcntl(script, F_SETFL, fcntl(script, F_GETFL) | O_NONBLOCK);
    partial[script];
    loop.watch(script, POLLIN, [this](short) { readable(script, -1); });
    return true;
}

bool Commands::listenControl(const std::string& path, std::string& error) {
    control = listenUnixSocket(path, 8, error);
    if (control < 0)
        return false;
    controlPath = path;
    loop.watch(control, POLLIN, [this](short) {
        int fd = accept4(control, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        partial[fd];
        loop.watch(fd, POLLIN, [this, fd](short) { readable(fd, fd); });
    });
    return true;
}

void Commands::readable(int fd, int origin) {
    std::string& buffer = partial[fd];
    char chunk[1024];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        buffer.append(chunk, static_cast<size_t>(n));
        take(fd, buffer, origin);
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // The end of a script is not the end of the emulator: "quit" is.
        if (!buffer.empty())
            queue.push_back({buffer, origin, nullptr});
        loop.unwatch(fd);
        if (fd > 2)
            close(fd);
        partial.erase(fd);
        for (Pending& p : queue)
            if (p.origin == fd && origin >= 0)
                p.origin = -2; // still run, nobody to answer
        if (waitAsker.origin == fd && origin >= 0)
            waitAsker.origin = -2;
    }
}

void Commands::take(int, std::string& buffer, int origin) {
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
        queue.push_back({buffer.substr(0, end), origin, nullptr});
        buffer.erase(0, end + 1);
    }
    if (buffer.size() > 4096) { // no command is that long
        queue.push_back({buffer, origin, nullptr});
        buffer.clear();
    }
}

void Commands::submit(const std::string& line, Reply reply) {
    queue.push_back({line, -1, std::move(reply)});
}

void Commands::answer(const Pending& asker, const std::string& result) {
    if (asker.reply)
        asker.reply(result);
    int origin = asker.origin;
    if (origin < 0 || !partial.count(origin))
        return;
    std::string line = result.empty() ? "ok\n" : "error: " + result + "\n";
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
    char* end = nullptr;
    double seconds = words.size() == 2 ? std::strtod(words[1].c_str(), &end) : -1;
    if (words.size() != 2 || *end != '\0' || seconds < 0) {
        result = name + " needs a number of seconds";
        return true;
    }
    auto length =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    resumeAt = (name == "wait" ? now : started) + length;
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
            bool over = waitingForEnd ? playedToEnd() : held ? held(result) : now >= resumeAt;
            if (!over && held && now >= resumeAt) {
                over = true;
                result = heldLate;
            }
            if (!over) {
                if (!waitingForEnd)
                    loop.wakeBy(resumeAt);
                return;
            }
            if (!result.empty())
                eventLog.event("command \"%s\" failed: %s", heldLine.c_str(), result.c_str());
            waiting = waitingForEnd = false;
            held = nullptr;
            answer(waitAsker, result);
        }
        if (queue.empty())
            return;
        Pending next = queue.front();
        queue.pop_front();
        std::vector<std::string> words = splitWords(next.line);
        if (words.empty() || words[0][0] == '#')
            continue;
        std::string result;
        if (startWait(words, now, result)) {
            if (!result.empty()) {
                eventLog.event("command \"%s\" failed: %s", next.line.c_str(), result.c_str());
                answer(next, result);
                continue;
            }
            waiting = true;
            waitAsker = next;
            continue;
        }
        result = run(words);
        if (held && result.empty()) {
            waiting = true;
            waitAsker = next;
            heldLine = next.line;
            continue;
        }
        held = nullptr;
        if (!result.empty())
            eventLog.event("command \"%s\" failed: %s", next.line.c_str(), result.c_str());
        answer(next, result);
    }
}

} // namespace emulator
