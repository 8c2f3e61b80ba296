#include "trace/tracer.h"

#include "base/fault_lock.h"
#include "base/wakeup.h"
#include "platform/descriptors.h"
#include "platform/root_path.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* serialConsolePath = "/dev/tts/0";
constexpr const char* localConsolePath = "/tmp/.quilp_console";
constexpr int closingMark = 128;

const char* const fatalTexts[] = {"Core dump", "HTTP authentication", "Space problem"};

// Writes out the queue when the process ends; the object itself stays usable.
struct CloseTracerAtExit {
    ~CloseTracerAtExit() { tracer.close(); }
};

} // namespace

std::atomic<long> Tracer::utcOffset{0};
std::atomic<const SharedValue<int>*> Tracer::levelSetting{nullptr};
std::atomic<const SharedValue<int>*> Tracer::timeStampSetting{nullptr};
Tracer& tracer = *new Tracer();
static CloseTracerAtExit closeTracerAtExit;

const char* fatalText(int code) {
    return code >= 0 && code < 3 ? fatalTexts[code] : "";
}

void Tracer::followSettings(const SharedValue<int>* level, const SharedValue<int>* timeStamps) {
    levelSetting.store(level, std::memory_order_release);
    timeStampSetting.store(timeStamps, std::memory_order_release);
}

int Tracer::traceLevel() {
    const SharedValue<int>* level = levelSetting.load(std::memory_order_acquire);
    return level ? static_cast<int>(*level) : 1;
}

bool Tracer::timeStamped() {
    const SharedValue<int>* timeStamps = timeStampSetting.load(std::memory_order_acquire);
    return timeStamps && *timeStamps == 1;
}

Tracer::Tracer(Clock clockSource)
    : clock(clockSource ? clockSource : [] { return time(nullptr); }) {
    for (TraceLine*& slot : spare)
        slot = new TraceLine;
}

Tracer::~Tracer() {
    close();
    while (head)
        removeHead();
    for (TraceLine*& slot : spare) {
        delete slot;
        slot = nullptr;
    }
}

void Tracer::log(int level, const char* format, ...) {
    if (level > traceLevel())
        return;
    char line[lineBufferSize];
    va_list args;
    va_start(args, format);
    int used = formatLine(line, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> guard(lock);
        TraceLine* record = takeRecord();
        if (used > 119) {
            record->longText = strdup(line);
            record->text[0] = '\0';
        } else {
            std::memcpy(record->text, line, used + 1);
            record->longText = nullptr;
        }
        append(record);
    }
    flushOne();
}

// The prefix, the message and CR LF into a buffer of lineBufferSize bytes; the line's length.
int Tracer::formatLine(char* line, const char* format, va_list args) {
    int used = 0;
    if (timeStamped()) {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        // Kept for the way out after a fault, where localtime_r may not be called.
        utcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
        used = std::snprintf(line, lineBufferSize, "%2.2d:%2.2d:%2.2d QUILP_TEXT: ", local.tm_hour,
                             local.tm_min, local.tm_sec);
    } else {
        used = std::snprintf(line, lineBufferSize, "QUILP_TEXT: ");
    }
    // Leave room for the line end: an over-long message is cut, the line still ends in CR LF.
    int message = std::vsnprintf(line + used, lineBufferSize - used - 2, format, args);
    if (message > 0)
        used += message < lineBufferSize - used - 2 ? message : lineBufferSize - used - 3;
    std::memcpy(line + used, "\r\n", 3);
    return used + 2;
}

namespace {

// Appends text at line + used, within the buffer's room for the line end; the new length.
int appendText(char* line, int used, const char* text) {
    size_t room = static_cast<size_t>(Tracer::lineBufferSize - 3 - used);
    size_t length = std::min(std::strlen(text), room);
    std::memcpy(line + used, text, length);
    return used + static_cast<int>(length);
}

int appendTwoDigits(char* line, int used, long value) {
    line[used] = static_cast<char>('0' + value / 10);
    line[used + 1] = static_cast<char>('0' + value % 10);
    line[used + 2] = ':';
    return used + 3;
}

} // namespace

// The same line after a fault, from a signal handler: only calls that are safe there, the time of
// day counted from the clock and the offset from UTC that the last stamped line found.
int Tracer::formatFaultLine(char* line, const char* first, const char* second) {
    int used = 0;
    if (timeStamped()) {
        long offset = utcOffset.load(std::memory_order_relaxed);
        long day = 24 * 3600;
        long seconds = ((static_cast<long>(time(nullptr) % day) + offset) % day + day) % day;
        used = appendTwoDigits(line, used, seconds / 3600);
        used = appendTwoDigits(line, used, seconds / 60 % 60);
        used = appendTwoDigits(line, used, seconds % 60);
        line[used - 1] = ' ';
    }
    used = appendText(line, used, "QUILP_TEXT: ");
    used = appendText(line, used, first);
    used = appendText(line, used, second);
    std::memcpy(line + used, "\r\n", 3);
    return used + 2;
}

void Tracer::append(TraceLine* record) {
    record->next = nullptr;
    record->stamp = static_cast<int32_t>(clock());
    if (tail)
        tail->next = record;
    else
        head = record;
    tail = record;
    ++count;
}

TraceLine* Tracer::takeSpare() {
    for (TraceLine*& slot : spare) {
        if (slot) {
            TraceLine* record = slot;
            slot = nullptr;
            return record;
        }
    }
    return nullptr;
}

TraceLine* Tracer::takeRecord() {
    TraceLine* record = takeSpare();
    return record ? record : new TraceLine;
}

void Tracer::removeHead() {
    TraceLine* record = head;
    head = record->next;
    if (!head)
        tail = nullptr;
    --count;
    // After a fault the heap may be what broke, and its lock may be held for good: the process
    // is ending, so nothing is given back to the heap. A record without a heap text still goes
    // back to a free spare slot, which costs no call, for the next line after the fault.
    bool afterFault = faulted.load(std::memory_order_relaxed);
    if (afterFault && record->longText)
        return;
    if (!afterFault) {
        free(record->longText);
        record->longText = nullptr;
    }
    for (TraceLine*& slot : spare) {
        if (!slot) {
            slot = record;
            return;
        }
    }
    if (!afterFault)
        delete record;
}

bool Tracer::deliver(const char* text) {
    bool afterFault = faulted.load(std::memory_order_relaxed);
    switch (sink) {
    case SinkSerial:
    case closingMark + SinkSerial:
        if (!serial)
            return sink & closingMark; // no console device: lines wait, and are dropped at exit
        put(serial, text);
        return true;
    case SinkStderr:
    case closingMark + SinkStderr:
        put(stderr, text);
        return true;
    case SinkLocalSocket:
    case SinkTcpSocket:
        if (socket == -1) {
            if (!afterFault)
                openConsoleSocket(sink);
            return false;
        }
        if (listening)
            return false;
        // MSG_NOSIGNAL: a client that went away must not kill the daemon with SIGPIPE.
        send(socket, text, std::strlen(text), MSG_NOSIGNAL);
        return true;
    case closingMark + SinkLocalSocket:
    case closingMark + SinkTcpSocket:
        if (socket != -1 && !listening)
            send(socket, text, std::strlen(text), MSG_NOSIGNAL);
        return true;
    case closingMark:
        return true;
    default:
        return false;
    }
}

// After a fault a stream's lock may be held for good: its descriptor is written directly. The
// streams hold nothing back, the serial console being flushed after each line.
void Tracer::put(FILE* stream, const char* text) {
    if (!faulted.load(std::memory_order_relaxed)) {
        std::fputs(text, stream);
        if (stream != stderr)
            std::fflush(stream);
        return;
    }
    int fd = fileno(stream);
    for (size_t left = std::strlen(text); left > 0;) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void Tracer::flushOne() {
    std::lock_guard<std::mutex> guard(lock);
    flushOneLocked();
}

void Tracer::flushOneLocked() {
    if (count == 0) {
        // The TCP console keeps trying for its socket even with nothing to say.
        if (sink == SinkTcpSocket && socket == -1 && !faulted.load(std::memory_order_relaxed))
            openConsoleSocket(SinkTcpSocket);
        return;
    }
    bool delivered = deliver(head->longText ? head->longText : head->text);
    if (delivered || count > maxQueued || clock() - head->stamp > maxAge)
        removeHead();
}

void Tracer::mainLoopWait() {
    flushOne();
    struct pollfd waits[2];
    int n = 0;
    int consoleSocket;
    {
        std::lock_guard<std::mutex> guard(lock);
        consoleSocket = socket;
    }
    if (consoleSocket != -1)
        waits[n++] = {consoleSocket, POLLIN, 0};
    int wake = wakeupDescriptor();
    if (wake != -1)
        waits[n++] = {wake, POLLIN, 0};
    if (n == 0) {
        sleep(1);
        return;
    }
    if (poll(waits, n, 1000) <= 0)
        return;
    if (consoleSocket != -1 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)))
        serviceConsole();
}

void Tracer::serviceConsole() {
    std::lock_guard<std::mutex> guard(lock);
    if (socket == -1)
        return;
    if (listening) {
        int client = platform::acceptClient(socket);
        if (client < 0)
            return;
        // One client at a time: while it is connected nobody else can connect.
        ::close(socket);
        socket = client;
        listening = 0;
        return;
    }
    char discard[lineBufferSize - 1];
    ssize_t n = recv(socket, discard, sizeof discard, MSG_DONTWAIT);
    if (n == 0) {
        ::close(socket);
        socket = -1;
        openConsoleSocket(sink);
    }
}

void Tracer::openConsoleSocket(int kind) {
    int fd = -1;
    int bound = -1;
    if (kind == SinkLocalSocket) {
        platform::RootedPath path(localConsolePath);
        unlink(path);
        fd = platform::openSocket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (std::strlen(path) >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
        } else if (fd >= 0) {
            std::strcpy(address.sun_path, path);
            bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    } else if (kind == SinkTcpSocket) {
        fd = platform::openSocket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(consolePort);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd >= 0)
            bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        return;
    }
    if (fd < 0) {
        std::printf("Problem with bind %s\n", std::strerror(errno));
        return;
    }
    if (bound != 0) {
        std::printf("Problem with bind %s\n", std::strerror(errno));
        ::close(fd);
        socket = -1;
        return;
    }
    if (listen(fd, 1) != 0) {
        std::printf("Problem with listen %s\n", std::strerror(errno));
        ::close(fd);
        socket = -1;
        return;
    }
    socket = fd;
    listening = 1;
}

void Tracer::closeSink() {
    if (sink == SinkSerial && serial) {
        std::fclose(serial);
        serial = nullptr;
    } else if ((sink == SinkLocalSocket || sink == SinkTcpSocket) && socket != -1) {
        ::close(socket);
        socket = -1;
    }
}

void Tracer::setSink(int kind) {
    // The offset from UTC the way out after a fault needs, should no stamped line come before it.
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        utcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(lock);
    if (kind != sink)
        closeSink();
    sink = kind;
    if (kind == SinkSerial && !serial) {
        // Opened without blocking (a console pipe with no reader must not hang the daemon) and
        // appending (an emulated console file keeps what earlier processes wrote). A console
        // that cannot be opened holds lines back as if no sink were chosen.
        platform::RootedPath path(serialConsolePath);
        int fd = platform::openFile(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0644);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            serial = fdopen(fd, "a");
            if (!serial)
                ::close(fd);
        }
    } else if (kind == SinkLocalSocket || kind == SinkTcpSocket) {
        openConsoleSocket(kind);
    }
}

int Tracer::queuedLines() {
    std::lock_guard<std::mutex> guard(lock);
    return count;
}

void Tracer::close() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (sink & closingMark)
            return;
        sink |= closingMark;
    }
    while (queuedLines() > 0)
        flushOne();
    std::lock_guard<std::mutex> guard(lock);
    if (socket != -1) {
        ::close(socket);
        socket = -1;
    }
    if (serial)
        std::fflush(serial);
}

void Tracer::setFatalDisplay(const FatalDisplay& display) {
    showFatal.store(display.show, std::memory_order_relaxed);
    showFatalAfterFault.store(display.showAfterFault, std::memory_order_relaxed);
}

void Tracer::reportFatal(int code) {
    uint32_t bit = 1u << code;
    // fetch_or: two threads raising the same condition at once still report it once.
    if (fatalShown.fetch_or(bit, std::memory_order_relaxed) & bit)
        return;
    if (void (*show)(int) = showFatal.load(std::memory_order_relaxed))
        show(code);
    log(0, "FATAL: %s", fatalText(code));
}

// The line goes first: showing the condition is the likelier of the two to fault again.
void Tracer::reportFault(int code) {
    faulted.store(true, std::memory_order_relaxed);
    uint32_t bit = 1u << code;
    if (fatalShown.fetch_or(bit, std::memory_order_relaxed) & bit)
        return;
    logAfterFault("FATAL: ", fatalText(code));
    if (void (*show)(int) = showFatalAfterFault.load(std::memory_order_relaxed))
        show(code);
}

void Tracer::logAfterFault(const char* first, const char* second) {
    char line[lineBufferSize];
    int used = formatFaultLine(line, first, second);
    // A holder that never lets go may have left the queue half changed: the line goes straight to
    // the sink, past the lines still queued.
    if (!lockAfterFault(lock)) {
        deliver(line);
        return;
    }
    TraceLine* record = used <= 119 ? takeSpare() : nullptr;
    if (record) {
        std::memcpy(record->text, line, used + 1);
        record->longText = nullptr;
        append(record);
        flushOneLocked();
    } else {
        deliver(line); // a record would cost an allocation
    }
    lock.unlock();
}

void Tracer::waitAfterFault() {
    if (lockAfterFault(lock)) {
        flushOneLocked();
        lock.unlock();
    }
    sleep(1);
}

void Tracer::closeAfterFault() {
    if (!lockAfterFault(lock))
        return;
    sink |= closingMark;
    while (count > 0)
        flushOneLocked();
    lock.unlock();
}
