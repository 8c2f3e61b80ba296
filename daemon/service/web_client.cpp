/*
 * Talks to the web interface on the loopback address. Each of two request slots holds a plain and
 * a Basic-authorized GET text, and sendRequest sends the one the current authMode picks over a
 * fresh TCP connection. The reply goes to scanWebReply, whose tokens update pmtPid or authMode. A
 * first 401 switches later requests to credentials. chooseAudio matches the service's audio
 * entries against the configured languages and sends a one-off setAudio request for the first
 * match. A slot must be built with buildRequests before sendRequest has anything to send.
 */
#include "service/web_client.h"

#include "common/base64.h"
#include "config/scanner.h"
#include "config/settings.h"
#include "config/web_reply_scan.h"
#include "platform/descriptors.h"
#include "trace/tracer.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int httpUnauthorized = 401;
// The largest 13-bit transport stream PID; reply values above it are ignored.
constexpr int highestPid = 0x1FFF;

// Carries the client and the request slot through scanWebReply's void pointer to the static token
// callback; it lives on scanReply's stack only for that call.
struct ReplyScan {
    WebClient* client;
    int index;
};

// Traces the failed step with errno's text at the given level, closes fd when one was opened, and
// returns -1 so callers can return it directly.
int failSocket(int fd, int level, const char* operation) {
    tracer.log(level, "Error %s [PMT] %s", operation, std::strerror(errno));
    if (fd >= 0)
        close(fd);
    return -1;
}

} // namespace

WebClient::~WebClient() {
    freeRequests(GetPmtRequest);
    freeRequests(SetAudioRequest);
}

void WebClient::freeRequests(int index) {
    std::free(plainRequest[index]);
    std::free(authRequest[index]);
    // Cleared so that a later build or the destructor does not free the same texts again.
    plainRequest[index] = nullptr;
    authRequest[index] = nullptr;
}

void WebClient::buildRequests(int index, const char* path) {
    freeRequests(index);
    const char* credential = settings.webAuth.get();
    if (!credential)
        credential = "";
    // Sized from the credential rather than fixed: the configuration does not bound its length.
    char* encoded = static_cast<char*>(std::malloc(base64Length(std::strlen(credential)) + 1));
    // Without the encoded credential neither text is built; both slots stay null and sendRequest
    // then sends nothing.
    if (!encoded)
        return;
    encodeBase64(credential, std::strlen(credential), encoded);

    char text[bufferSize];
    // E.g. path "/x" gives "GET /x HTTP/1.1\r\n\r\n": the request line and the blank line that
    // ends the headers.
    std::snprintf(text, sizeof text, "GET %s %s%s%s", path, "HTTP/1.1", "\r\n", "\r\n");
    plainRequest[index] = strdup(text);
    std::snprintf(text, sizeof text, "GET %s %s%sAuthorization: Basic %s%s%s", path, "HTTP/1.1",
                  "\r\n", encoded, "\r\n", "\r\n");
    authRequest[index] = strdup(text);
    std::free(encoded);
}

int WebClient::sendRequest(int index) {
    const char* text = nullptr;
    // AuthRefused still sends the authorized text; any other mode value leaves text null.
    if (authMode == AuthPlain)
        text = plainRequest[index];
    else if (authMode == AuthRequired || authMode == AuthRefused)
        text = authRequest[index];
    if (!text)
        return 0;

    int fd = platform::openSocket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return failSocket(fd, 0, "open socket");
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(settings.webPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return failSocket(fd, 1, "connect socket");
    // MSG_NOSIGNAL: a server that already closed must not end the daemon with SIGPIPE.
    if (send(fd, text, std::strlen(text), MSG_NOSIGNAL) < 0)
        return failSocket(fd, 1, "socket send");

    // Only one recv is made, so the pause gives the server time to send its reply before it is
    // read.
    sleep(1);
    struct timeval timeout = {receiveTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Room for bufferSize - 1 reply bytes and the two NUL bytes the scanner needs after them.
    char reply[bufferSize + 1];
    // At most bufferSize - 1 bytes, so both terminators fit: with 8191 received they land at
    // indices 8191 and 8192.
    ssize_t received = recv(fd, reply, bufferSize - 1, 0);
    if (received < 0)
        return failSocket(fd, 1, "socket recv");
    close(fd);
    reply[received] = '\0';
    reply[received + 1] = '\0';
    scanReply(index, reply);
    return 0;
}

void WebClient::scanReply(int index, char* reply) {
    ReplyScan scan{this, index};
    scanWebReply(reply, onReplyToken, &scan);
}

int WebClient::onReplyToken(int token, int value, void* context) {
    auto* scan = static_cast<ReplyScan*>(context);
    WebClient& client = *scan->client;
    // Only a reply to the PMT request may change pmtPid.
    if (token == TokenPmtId && scan->index == GetPmtRequest) {
        // A token whose text starts with "=" carries no number (its value is left over from an
        // earlier token), and a value above 13 bits is no PID: both are passed over.
        if (!std::isxdigit(static_cast<unsigned char>(tokenText[4])) || value < 0 ||
            value > highestPid)
            return 0;
        if (value != client.pmtPid) {
            tracer.log(3, "PMT id changed [0x%2.2x -> 0x%2.2x]", client.pmtPid, value);
            client.pmtPid = value;
        }
        // Returns 1 for a token acted on, 0 for every other token.
        return 1;
    }
    // A 401 in plain mode switches the next request to credentials. A 401 while credentials are
    // already sent means they were refused: the fatal condition is reported, once per code by the
    // tracer, and the mode keeps the authorized text.
    if (token == TokenErrorCode && value == httpUnauthorized) {
        tracer.log(1, "Cannot Authorize HTTP Server");
        if (client.authMode == AuthPlain) {
            tracer.log(2, "The HTTP server is using authorized mode");
            client.authMode = AuthRequired;
        } else {
            tracer.reportFatal(FatalHttpAuthentication);
            client.authMode = AuthRefused;
        }
        return 1;
    }
    return 0;
}

void WebClient::setAudio(const AudioEntry& entry) {
    char path[bufferSize];
    // Both query values carry the PID: the host picks the track by it.
    std::snprintf(path, sizeof path, "/cgi-bin/setAudio?audio=0x%04x&language=0x%04x&channel=%d",
                  entry.pid, entry.pid, entry.channel);
    // The audio request is built, sent once and freed on each call, so the current entry and
    // credential are always the ones used.
    buildRequests(SetAudioRequest, path);
    sendRequest(SetAudioRequest);
    freeRequests(SetAudioRequest);
}

void WebClient::chooseAudio(const PmtInfo& info) {
    // With one audio track or none there is nothing to choose.
    if (info.audioCount < 2)
        return;
    // Priority order, at most four entries: the audio language, "dos" when enabled, then the
    // viewer's two languages; unset ones are skipped. E.g. with audioLanguage unset, audioDos set
    // and language "deu", a "dos" entry wins over a "deu" one.
    const char* preferred[4];
    int count = 0;
    preferred[count++] = settings.audioLanguage.get();
    if (settings.audioDos)
        preferred[count++] = "dos";
    preferred[count++] = settings.language.get();
    preferred[count++] = settings.language2.get();
    for (int i = 0; i < count; ++i) {
        const char* code = preferred[i];
        if (!code)
            continue;
        for (int a = 0; a < info.audioCount; ++a) {
            if (std::strcmp(info.audio[a].language, code) == 0) {
                setAudio(info.audio[a]);
                tracer.log(2, "Setting AUDIO to %s", code);
                // Only the first match is sent; when nothing matches, no request is made.
                return;
            }
        }
    }
}
