#include "plugin/version.h"

#include "platform/root_path.h"
#include "plugin/line_reader.h"
#include "plugin/plugin_state.h"
#include "plugin/text_helpers.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <netdb.h>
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

// A TCP connection to the update server, or -1 after tracing why not.
int connectToUpdateServer(const UpdateServerAddress& server) {
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(server.host, nullptr, &hints, &found) != 0 || !found) {
        pluginTrace("gethostbyname failed");
        return -1;
    }
    struct sockaddr_in address = {};
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(server.port));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        pluginTrace("socket failed");
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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
    UpdateServerAddress server;
    update_server_address(server);
    int fd = connectToUpdateServer(server);
    if (fd < 0)
        return nullptr;
    char request[queryBufferSize];
    size_t length = format_query(request, sizeof request, server.host, referer, agent);
    if (!sendAll(fd, request, length)) {
        pluginTrace("Error HTTP send");
        close(fd);
        return nullptr;
    }
    answer = receive_answer(fd, budgetMs);
    close(fd);
    return answer;
}
