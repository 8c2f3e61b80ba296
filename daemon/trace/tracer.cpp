#include "trace/tracer.h"

#include "config/settings.h"
#include "control/timer_list.h"
#include "control/wakeup.h"
#include "display/screen_rows.h"
#include "platform/root_path.h"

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

Tracer& tracer = *new Tracer();
static CloseTracerAtExit closeTracerAtExit;

const char* fatalText(int code) {
    return code >= 0 && code < 3 ? fatalTexts[code] : "";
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
    if (level > settings.traceLevel)
        return;

    char line[lineBufferSize];
    int used = 0;
    if (settings.timeStamps == 1) {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        used = std::snprintf(line, sizeof line, "%2.2d:%2.2d:%2.2d QUILP_TEXT: ", local.tm_hour,
                             local.tm_min, local.tm_sec);
    } else {
        used = std::snprintf(line, sizeof line, "QUILP_TEXT: ");
    }
    // Leave room for the line end: an over-long message is cut, the line still ends in CR LF.
    va_list args;
    va_start(args, format);
    int message = std::vsnprintf(line + used, sizeof line - used - 2, format, args);
    va_end(args);
    if (message > 0)
        used += message < static_cast<int>(sizeof line) - used - 2
                    ? message
                    : static_cast<int>(sizeof line) - used - 3;
    std::memcpy(line + used, "\r\n", 3);
    used += 2;

    {
        std::lock_guard<std::mutex> guard(lock);
        TraceLine* record = takeRecord();
        record->next = nullptr;
        record->stamp = static_cast<int32_t>(clock());
        if (used > 119) {
            record->longText = strdup(line);
            record->text[0] = '\0';
        } else {
            std::memcpy(record->text, line, used + 1);
            record->longText = nullptr;
        }
        if (tail)
            tail->next = record;
        else
            head = record;
        tail = record;
        ++count;
    }
    flushOne();
}

TraceLine* Tracer::takeRecord() {
    for (TraceLine*& slot : spare) {
        if (slot) {
            TraceLine* record = slot;
            slot = nullptr;
            return record;
        }
    }
    return new TraceLine;
}

void Tracer::removeHead() {
    TraceLine* record = head;
    head = record->next;
    if (!head)
        tail = nullptr;
    free(record->longText);
    record->longText = nullptr;
    --count;
    for (TraceLine*& slot : spare) {
        if (!slot) {
            slot = record;
            return;
        }
    }
    delete record;
}

bool Tracer::deliverHead() {
    const char* text = head->longText ? head->longText : head->text;
    switch (sink) {
    case SinkSerial:
    case closingMark + SinkSerial:
        if (!serial)
            return sink & closingMark; // no console device: lines wait, and are dropped at exit
        std::fputs(text, serial);
        std::fflush(serial);
        return true;
    case SinkStderr:
    case closingMark + SinkStderr:
        std::fputs(text, stderr);
        return true;
    case SinkLocalSocket:
    case SinkTcpSocket:
        if (socket == -1) {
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

void Tracer::flushOne() {
    std::lock_guard<std::mutex> guard(lock);
    if (count == 0) {
        // The TCP console keeps trying for its socket even with nothing to say.
        if (sink == SinkTcpSocket && socket == -1)
            openConsoleSocket(SinkTcpSocket);
        return;
    }
    bool delivered = deliverHead();
    if (delivered || count > maxQueued || clock() - head->stamp > maxAge)
        removeHead();
}

void Tracer::tick() {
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
        int client = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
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
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (std::strlen(path) >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
        } else if (fd >= 0) {
            std::strcpy(address.sun_path, path);
            bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    } else if (kind == SinkTcpSocket) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    std::lock_guard<std::mutex> guard(lock);
    if (kind != sink)
        closeSink();
    sink = kind;
    if (kind == SinkSerial && !serial) {
        // Opened without blocking (a console pipe with no reader must not hang the daemon) and
        // appending (an emulated console file keeps what earlier processes wrote). A console
        // that cannot be opened holds lines back as if no sink were chosen.
        platform::RootedPath path(serialConsolePath);
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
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

void Tracer::reportFatal(int code) {
    uint32_t bit = 1u << code;
    // fetch_or: two threads raising the same condition at once still report it once.
    if (fatalShown.fetch_or(bit, std::memory_order_relaxed) & bit)
        return;
    const char* text = fatalText(code);
    if (settings.showFatal) {
        char message[64];
        std::snprintf(message, sizeof message, "%cSUB ERR:%c%s", 0x01, 0x03, text);
        char row[128];
        std::snprintf(row, sizeof row, "%*s%c%c%s%c", 37 - static_cast<int>(std::strlen(message)),
                      "", 0x0D, 0x0B, message, 0x0A);
        if (showPinnedRow(fatalRow, row))
            timerList.addTimer(20, clearFatalRow, 1);
    }
    log(0, "FATAL: %s", text);
}

void Tracer::clearFatalRow(int) {
    removePinnedRow(fatalRow);
}
