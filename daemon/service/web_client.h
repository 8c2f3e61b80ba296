#pragma once
// The client of the GUI host's web interface on 127.0.0.1: asks for the PMT PID of the service
// on screen and switches the audio track. Falls back to HTTP Basic authorization when the server
// answers 401. Used only on the PMT watch's thread.

#include "service/pmt_info.h"

enum WebRequest { GetPmtRequest = 0, SetAudioRequest = 1 };

enum AuthMode {
    AuthPlain = 0,    // requests without credentials
    AuthRequired = 1, // the server asked for credentials: send them
    AuthRefused = 2,  // the server refused them: keep sending them, the error was shown
};

class WebClient {
  public:
    // The room for a request or a reply, the reply's two terminating NUL bytes not counted.
    static constexpr int bufferSize = 8192;
    // How long the receive may wait, after the one-second pause, for a server that accepted
    // the request but does not answer; without a bound the PMT watch would hang for good.
    static constexpr int receiveTimeoutSeconds = 4;

    WebClient() = default;
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;
    ~WebClient();

    // Builds the plain and the authorized request text for a path.
    void buildRequests(int index, const char* path);
    // Sends the request of that index and scans the reply: 0, also when there is nothing to
    // send; -1 on a socket error (traced).
    int sendRequest(int index);
    void requestPmtId() { sendRequest(GetPmtRequest); }
    // Switches the receiver's audio track to entry.
    void setAudio(const AudioEntry& entry);
    // Switches to the first audio entry of info in the most preferred configured language, when
    // the service has more than one.
    void chooseAudio(const PmtInfo& info);
    // Acts on the tokens of a reply to the request of that index; reply must have one writable
    // byte after its terminating NUL.
    void scanReply(int index, char* reply);

    const char* plainText(int index) const { return plainRequest[index]; }
    const char* authText(int index) const { return authRequest[index]; }

    int pmtPid = -1; // as the web interface reported it last; -1 until known
    int authMode = AuthPlain;

  private:
    void freeRequests(int index);
    static int onReplyToken(int token, int value, void* context);

    char* plainRequest[2] = {nullptr, nullptr};
    char* authRequest[2] = {nullptr, nullptr};
};
