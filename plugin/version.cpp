#include "plugin/version.h"

#include "platform/root_path.h"
#include "plugin/host_lookup.h"
#include "plugin/line_reader.h"
#include "plugin/plugin_state.h"
#include "plugin/text_helpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sets *field to the text after prefix when the line begins with it, trimmed at its end.
void takeValue(const char* line, const char* prefix, char** field) {
    size_t length = std::strlen(prefix);
    if (std::strncmp(line, prefix, length) != 0)
        return;
    trim(replace(field, line + length));
}

// A formatted heap string.
__attribute__((format(printf, 1, 2))) char* joined(const char* pattern, ...) {
    va_list arguments, again;
    va_start(arguments, pattern);
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    std::vsnprintf(text, static_cast<size_t>(length) + 1, pattern, again);
    va_end(again);
    va_end(arguments);
    return text;
}

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Connects without blocking past the deadline: a server that does not answer the connection
// would otherwise hold the GUI host for the kernel's connect time-out, minutes.
bool connectBefore(int fd, const sockaddr_in& address, Clock::time_point deadline) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        struct pollfd wait = {fd, POLLOUT, 0};
        int ready = poll(&wait, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
        result = 0;
    }
    return result == 0 && fcntl(fd, F_SETFL, flags) == 0;
}

// A TCP connection to the update server made before the deadline, or -1 after tracing why not.
int connectToUpdateServer(const UpdateServerAddress& server, Clock::time_point deadline) {
    struct sockaddr_in address = {};
    if (lookup_ipv4(server.host, millisecondsLeft(deadline), address) != LookupResult::found) {
        pluginTrace("gethostbyname failed");
        return -1;
    }
    address.sin_port = htons(static_cast<uint16_t>(server.port));
    // Close-on-exec set apart: the socket flag needs a newer kernel and C library than the
    // receivers' images have.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        pluginTrace("socket failed");
        return -1;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!connectBefore(fd, address, deadline)) {
        pluginTrace("Error connect");
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the whole request; a server that has gone raises no SIGPIPE in the GUI host.
bool sendAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

version::version()
    : vers(strdup("<vers>")), comment(strdup("<comment>")), creator(strdup("<creator>")),
      type(strdup("<DMxxxx>")), rev(strdup("<rev>")), nim(strdup("<nim>")) {
    if (FILE* box = std::fopen(platform::RootedPath("/proc/bus/dreambox"), "re")) {
        read_box(box);
        std::fclose(box);
    }
    FILE* image = std::fopen(platform::RootedPath("/.version"), "re");
    if (!image)
        image = std::fopen(platform::RootedPath("/etc/image-version"), "re");
    if (image) {
        read_image(image);
        std::fclose(image);
    }
}

version::~version() {
    for (char* field : {vers, comment, creator, browser, answer, type, rev, nim, ident})
        std::free(field);
}

void version::read_box(FILE* file) {
    LineReader lines(file);
    while (lines.next()) {
        const char* line = lines.text();
        takeValue(line, "type=", &type);
        takeValue(line, "boardrev=", &rev);
        // The tuner type is the value after "nimtype=" less its first four characters.
        if (std::strncmp(line, "nimtype=", 8) == 0 && std::strlen(line) >= 13)
            trim(replace(&nim, line + 12));
    }
}

void version::read_image(FILE* file) {
    LineReader lines(file);
    while (lines.next()) {
        takeValue(lines.text(), "version=", &vers);
        takeValue(lines.text(), "comment=", &comment);
        takeValue(lines.text(), "creator=", &creator);
    }
}

char* version::get_version() {
    std::free(ident);
    ident = joined("%s-%s-%s-%s", type, nim, rev, vers);
    return ident;
}

char* version::get_browser() {
    std::free(browser);
    browser = joined("%s::%s", comment, creator);
    return browser;
}

char* version::next_version(const char* referer, const char* agent, int budgetMs) {
    if (answer)
        return answer;
    // One budget for all the waiting: the lookup, the connection and the answer.
    auto deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    UpdateServerAddress server;
    update_server_address(server);
    int fd = connectToUpdateServer(server, deadline);
    if (fd < 0)
        return nullptr;
    char request[queryBufferSize];
    size_t length = format_query(request, sizeof request, server.host, referer, agent);
    if (!sendAll(fd, request, length)) {
        pluginTrace("Error HTTP send");
        close(fd);
        return nullptr;
    }
    answer = receive_answer(fd, millisecondsLeft(deadline));
    close(fd);
    return answer;
}
