#include "service/web_client.h"

#include "config/settings.h"
#include "support/tiny_web_server.h"
#include "support/trace_capture.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const char* const getPmtPath = "/cgi-bin/getPMT";
const std::string plainGetPmt = "GET /cgi-bin/getPMT HTTP/1.1\r\n\r\n";
const std::string authGetPmt =
    "GET /cgi-bin/getPMT HTTP/1.1\r\nAuthorization: Basic c2xqbTpscWF0b2Jwag==\r\n\r\n";

class WebClientTest : public ::testing::Test {
  protected:
    void TearDown() override {
        settings.webPort = 80;
        settings.audioDos = 0;
        replaceString(settings.audioLanguage, "eng");
        replaceString(settings.language, "swe");
        replaceString(settings.language2, "1st");
    }
    // Scans a reply as if it had been received (with the spare byte the scanner needs).
    void scan(int index, const std::string& reply) {
        std::vector<char> buffer(reply.begin(), reply.end());
        buffer.push_back('\0');
        buffer.push_back('\0');
        client.scanReply(index, buffer.data());
    }

    TraceCapture trace;
    WebClient client;
};

AudioEntry audio(const char* language, int pid, int channel) {
    AudioEntry entry = {};
    std::strcpy(entry.language, language);
    entry.streamType = 4;
    entry.pid = pid;
    entry.channel = channel;
    return entry;
}

} // namespace

TEST_F(WebClientTest, RequestsAreTheRequestLineAndAtMostTheAuthorizationHeader) {
    client.buildRequests(GetPmtRequest, getPmtPath);
    EXPECT_EQ(client.plainText(GetPmtRequest), plainGetPmt);
    EXPECT_EQ(client.authText(GetPmtRequest), authGetPmt);
    EXPECT_EQ(client.plainText(SetAudioRequest), nullptr);
}

TEST_F(WebClientTest, ReplyTokensSetTheReportedPmtPid) {
    struct Case {
        const char* name;
        int index;
        std::string reply;
        int expected;
    } cases[] = {
        {"lower case", GetPmtRequest, "HTTP/1.1 200 OK\r\n\r\npmt(1a2)\n", 0x1A2},
        {"upper case", GetPmtRequest, "PMT(A0)", 0xA0},
        {"first token counts", GetPmtRequest, "pmt(a0) pmt(b0)", 0xA0},
        {"setAudio reply", SetAudioRequest, "pmt(a0)", -1},
        {"no token", GetPmtRequest, "<html>pmt</html>", -1},
        {"empty", GetPmtRequest, "", -1},
        {"0x prefix is no token", GetPmtRequest, "pmt(0x1f4)", -1},
        {"comment hides the rest", GetPmtRequest, "ok # note\npmt(a0)", -1},
        {"number-less token passed over", GetPmtRequest, "pmt(=) pmt(b0)", 0xB0},
        {"no PID passed over", GetPmtRequest, "pmt(12345) pmt(1fff)", 0x1FFF},
        {"other error status", GetPmtRequest, "Error 500 pmt(c0)", 0xC0},
        {"noise", GetPmtRequest, std::string(8191, '(') + "pmt(a0)", 0xA0},
    };
    for (const Case& c : cases) {
        client.pmtPid = -1;
        scan(c.index, c.reply);
        EXPECT_EQ(client.pmtPid, c.expected) << c.name;
        EXPECT_EQ(client.authMode, AuthPlain) << c.name;
    }
    // A comment in one reply does not carry over into the next.
    client.pmtPid = -1;
    scan(GetPmtRequest, "# note\n");
    scan(GetPmtRequest, "pmt(d0)");
    EXPECT_EQ(client.pmtPid, 0xD0);
    EXPECT_EQ(trace.count("PMT id changed [0xffffffff -> 0xd0]"), 1);
}

TEST_F(WebClientTest, RefusalsSwitchToAuthorizedRequestsThenShowTheErrorOnce) {
    scan(GetPmtRequest, "HTTP/1.1 401 Unauthorized\r\n\r\nError 401");
    EXPECT_EQ(client.authMode, AuthRequired);
    EXPECT_EQ(trace.count("The HTTP server is using authorized mode"), 1);
    EXPECT_EQ(trace.count("FATAL: HTTP authentication"), 0);
    for (int refusal = 0; refusal < 2; ++refusal) {
        scan(GetPmtRequest, "ERROR\t401 pmt(a0)");
        EXPECT_EQ(client.authMode, AuthRefused);
        EXPECT_EQ(client.pmtPid, -1); // the scan stops at the refusal
    }
    EXPECT_EQ(trace.count("Cannot Authorize HTTP Server"), 3);
    EXPECT_EQ(trace.count("FATAL: HTTP authentication"), 1);
}

TEST_F(WebClientTest, FollowsTheServerIntoAuthorizedMode) {
    TinyWebServer server([](const std::string& request) {
        if (request.find("Authorization:") == std::string::npos)
            return TinyWebServer::Reply{"HTTP/1.1 401 Unauthorized\r\n\r\nError 401\n"};
        return TinyWebServer::Reply{"HTTP/1.1 200 OK\r\n\r\npmt(a0)\n"};
    });
    settings.webPort = server.port();
    client.buildRequests(GetPmtRequest, getPmtPath);
    EXPECT_EQ(client.sendRequest(GetPmtRequest), 0);
    EXPECT_EQ(client.sendRequest(GetPmtRequest), 0);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{plainGetPmt, authGetPmt}));
    EXPECT_EQ(client.authMode, AuthRequired);
    EXPECT_EQ(client.pmtPid, 0xA0);
}

// One receive of at most 8191 bytes: a token that ends exactly there is found, one cut by the
// limit is not, and nothing is written past the reply buffer.
TEST_F(WebClientTest, OnlyTheFirst8191ReplyBytesAreScanned) {
    std::string reply;
    TinyWebServer server([&](const std::string&) { return TinyWebServer::Reply{reply}; });
    settings.webPort = server.port();
    client.buildRequests(GetPmtRequest, getPmtPath);

    reply = std::string(8191 - 7, 'x') + "pmt(a0)";
    client.requestPmtId();
    EXPECT_EQ(client.pmtPid, 0xA0);
    reply = std::string(8191 - 6, 'x') + "pmt(b0)";
    client.requestPmtId();
    EXPECT_EQ(client.pmtPid, 0xA0);
}

TEST_F(WebClientTest, SocketFailuresAreTracedAndLeaveTheStateAlone) {
    client.buildRequests(GetPmtRequest, getPmtPath);
    client.pmtPid = 0xA0;

    settings.webPort = unusedPort();
    EXPECT_EQ(client.sendRequest(GetPmtRequest), -1);
    EXPECT_EQ(trace.count("Error connect socket [PMT] Connection refused"), 1);

    {
        TinyWebServer silent([](const std::string&) { return TinyWebServer::Reply{"", true}; });
        settings.webPort = silent.port();
        EXPECT_EQ(client.sendRequest(GetPmtRequest), -1);
        EXPECT_EQ(trace.count("Error socket recv [PMT]"), 1);
    }
    {
        TinyWebServer closing([](const std::string&) { return TinyWebServer::Reply{""}; });
        settings.webPort = closing.port();
        EXPECT_EQ(client.sendRequest(GetPmtRequest), 0);
    }
    EXPECT_EQ(client.pmtPid, 0xA0);
    EXPECT_EQ(client.authMode, AuthPlain);
}

TEST_F(WebClientTest, ChooseAudioAsksForTheFirstPreferredLanguage) {
    TinyWebServer server([](const std::string&) { return TinyWebServer::Reply{"ok\n"}; });
    settings.webPort = server.port();
    auto request = [](int pid, int channel) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "GET /cgi-bin/setAudio?audio=0x%04x&language=0x%04x&channel=%d "
                      "HTTP/1.1\r\n\r\n",
                      pid, pid, channel);
        return std::string(text);
    };
    struct Case {
        const char* name;
        std::vector<AudioEntry> entries;
        const char* audioLanguage;
        int audioDos;
        const char* language;
        std::string expected; // "" when nothing may be sent
    } cases[] = {
        {"second language of a pair",
         {audio("deu", 0x1FF, 0), audio("eng", 0x1FF, 2)},
         "eng",
         0,
         "swe",
         request(0x1FF, 2)},
        {"one entry only", {audio("eng", 0x100, 1)}, "eng", 0, "swe", ""},
        {"dos before the subtitle language",
         {audio("swe", 0x100, 1), audio("dos", 0x101, 1)},
         "eng",
         1,
         "swe",
         request(0x101, 1)},
        {"subtitle language as fallback",
         {audio("deu", 0x100, 1), audio("swe", 0x101, 1)},
         "eng",
         0,
         "swe",
         request(0x101, 1)},
        {"no match", {audio("deu", 0x100, 1), audio("ita", 0x101, 1)}, "eng", 0, "swe", ""},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        PmtInfo info;
        for (const AudioEntry& e : c.entries)
            info.audio[info.audioCount++] = e;
        replaceString(settings.audioLanguage, c.audioLanguage);
        replaceString(settings.language, c.language);
        settings.audioDos = c.audioDos;
        client.chooseAudio(info);
        std::vector<std::string> requests = server.requests();
        if (c.expected.empty()) {
            EXPECT_EQ(requests.size(), sent) << c.name;
        } else {
            ASSERT_EQ(requests.size(), sent + 1) << c.name;
            EXPECT_EQ(requests.back(), c.expected) << c.name;
        }
        sent = requests.size();
        EXPECT_EQ(client.plainText(SetAudioRequest), nullptr) << c.name;
        EXPECT_EQ(client.authText(SetAudioRequest), nullptr) << c.name;
    }
    EXPECT_EQ(trace.count("Setting AUDIO to eng"), 1);
    EXPECT_EQ(trace.count("Setting AUDIO to dos"), 1);
}
