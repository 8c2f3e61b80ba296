// The emulator's live page, without a browser: its server answers the page's requests, refuses
// everything else with the reason and runs nothing for it, streams the screen's changes and the
// log, and fetches the daemon's status report. (tests/browser drives the page in Chromium.)

#include "support/emulator_session.h"
#include "support/receiver_root.h"

#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

namespace {

class LivePage : public ::testing::Test {
  protected:
    void start(std::vector<std::string> command = {}) {
        EmulatorSession::Options options;
        options.channels = {dataPath("fr-teletext-889.ts"), dataPath("fr-teletext-889.ts@0x1a0")};
        options.arguments = {"--live-port", "0"};
        options.command = std::move(command);
        emu = std::make_unique<EmulatorSession>(root, options);
        ASSERT_TRUE(emu->started());
        ASSERT_GT(emu->livePort(), 0);
        host = "127.0.0.1:" + std::to_string(emu->livePort());
    }
    // A request as a browser on this page sends it.
    std::string request(const std::string& method, const std::string& target,
                        const std::string& headers = "") {
        // A status report may take the daemon its 5 s.
        return emu->liveRequest(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                                    headers + "\r\n",
                                "", 8s);
    }

    ReceiverRoot root;
    std::unique_ptr<EmulatorSession> emu;
    std::string host;
};

std::string statusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

std::string body(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

} // namespace

TEST_F(LivePage, RequestsThatAreNotThePagesAreRefusedWithWhyAndChangeNothing) {
    start();
    struct Case {
        std::string bytes;
        const char* status;
        const char* why;
    } cases[] = {
        {"POST /quit HTTP/1.1\r\nHost: HOST\r\n\r\n", "400 Bad Request", "no control /quit"},
        {"POST /key?name=power HTTP/1.1\r\nHost: HOST\r\n\r\n", "400 Bad Request",
         "/key needs name=KEY"},
        {"POST /zap?channel=3 HTTP/1.1\r\nHost: HOST\r\n\r\n", "400 Bad Request",
         "/zap needs channel=N (1..2), up or down"},
        {"POST /key?name=ok HTTP/1.1\r\nHost: HOST\r\nContent-Length: 4\r\n\r\nquit",
         "400 Bad Request", "a control request has no body"},
        {"GET /zap?channel=2 HTTP/1.1\r\nHost: HOST\r\n\r\n", "405 Method Not Allowed",
         "a control is a POST request"},
        {"DELETE / HTTP/1.1\r\nHost: HOST\r\n\r\n", "405 Method Not Allowed",
         "only GET and POST are served"},
        // Another site open in the browser, or a name of someone else's that resolves here.
        {"POST /zap?channel=2 HTTP/1.1\r\nHost: HOST\r\nOrigin: http://example.com\r\n\r\n",
         "403 Forbidden", "control requests come from this page only"},
        {"POST /zap?channel=2 HTTP/1.1\r\nHost: example.com\r\n\r\n", "403 Forbidden",
         "this server answers to HOST only"},
        {"POST /zap?channel=2 HTTP/1.1\r\n\r\n", "403 Forbidden", "this server answers to"},
        {"GET /../CMakeLists.txt HTTP/1.1\r\nHost: HOST\r\n\r\n", "404 Not Found", "no /../"},
        {"GET /live.cpp HTTP/1.1\r\nHost: HOST\r\n\r\n", "404 Not Found", "no /live.cpp here"},
        {"zap 2\r\n\r\n", "400 Bad Request", "not an HTTP request"},
        {"GET /" + std::string(9000, 'a'), "400 Bad Request", "the request is too long"},
        // Logged and answered as printable text of a sane length, whatever was sent.
        {std::string("POST /\x1b[31mred\0\x7f HTTP/1.1\r\nHost: HOST\r\n\r\n", 41),
         "400 Bad Request", "no control /\\x1b[31mred\\x00\\x7f"},
        {"POST /" + std::string(8000, 'z') + " HTTP/1.1\r\nHost: HOST\r\n\r\n", "400 Bad Request",
         "no control /zzz"},
    };
    for (Case& c : cases) {
        for (size_t at; (at = c.bytes.find("HOST")) != std::string::npos;)
            c.bytes.replace(at, 4, host);
        std::string reply = emu->liveRequest(c.bytes);
        EXPECT_EQ(statusLine(reply), std::string("HTTP/1.1 ") + c.status) << c.bytes;
        std::string why = c.why;
        if (why.find("HOST") != std::string::npos)
            why.replace(why.find("HOST"), 4, host);
        EXPECT_EQ(body(reply).find(why), 0u) << c.bytes << "\n" << reply;
    }
    EXPECT_EQ(emu->command("log after"), "ok"); // the emulator goes on
    EXPECT_TRUE(emu->eventLines(" zap channel 2").empty()) << emu->events();
    EXPECT_TRUE(emu->eventLines(" key ").empty()) << emu->events();
    EXPECT_EQ(emu->eventLines(" live: ").size(), std::size(cases) - 2) // files are not logged
        << emu->events();
    for (const std::string& line : emu->eventLines(" live: ")) {
        EXPECT_LT(line.size(), 1000u);
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
}

TEST_F(LivePage, ThePageIsServedAndItsControlsRunTheirCommands) {
    start();
    std::string page = request("GET", "/");
    EXPECT_EQ(statusLine(page), "HTTP/1.1 200 OK");
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_NE(page.find("<canvas id=\"screen\""), std::string::npos);
    EXPECT_NE(request("GET", "/live.js").find("Content-Type: text/javascript"), std::string::npos);

    struct Case {
        const char* target;
        const char* status;
        const char* body;
        const char* logged;
    } cases[] = {
        {"/zap?channel=up", "200 OK", "ok", "zap channel 2 pmt 0x1a0"},
        {"/zap?channel=up", "200 OK", "ok", "zap channel 1 pmt 0xa0"},
        {"/zap?channel=down", "200 OK", "ok", "zap channel 2 pmt 0x1a0"},
        {"/menu?state=on", "200 OK", "ok", "menu on at 120,90 size 480x440"},
        {"/menu?state=off", "200 OK", "ok", "menu off"},
        {"/menu?state=off", "409 Conflict", "no menu is shown", "failed: no menu is shown"},
        {"/key?name=exit", "200 OK", "ok", "key exit: no window takes it"},
        {"/plugin?name=nothing", "409 Conflict", "no plug-in nothing in /var/tuxbox/plugins",
         "no plug-in nothing"},
        {"/status", "409 Conflict", "the daemon is not running: no pid in /tmp/quilp_text.pid",
         "the daemon is not running"},
    };
    for (const Case& c : cases) {
        std::string reply = request("POST", c.target, "Origin: http://" + host + "\r\n");
        EXPECT_EQ(statusLine(reply), std::string("HTTP/1.1 ") + c.status) << c.target;
        EXPECT_EQ(body(reply), std::string(c.body) + "\n") << c.target;
        EXPECT_TRUE(emu->waitForEvent(c.logged, 0ms)) << c.target << "\n" << emu->events();
        EXPECT_TRUE(emu->waitForEvent(std::string("live: POST ") + c.target, 0ms)) << c.target;
    }
}

// What the page is sent: its greeting, the log, the whole screen, then each change of the screen
// as the smallest area around it, stamped with when the emulator noticed it.
TEST_F(LivePage, TheEventStreamCarriesTheScreensChangesAndTheLog) {
    start();
    ASSERT_EQ(emu->command("log before the page"), "ok");
    std::string stream =
        emu->liveRequest("GET /events HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "event: state", 5s);
    EXPECT_EQ(statusLine(stream), "HTTP/1.1 200 OK");
    EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(stream.find("event: hello\ndata: {\"seconds\":"), std::string::npos) << stream;
    EXPECT_NE(stream.find("\"channels\":2,\"plugins\":[]}"), std::string::npos) << stream;
    EXPECT_NE(stream.find("event: log\ndata: "), std::string::npos);
    EXPECT_NE(stream.find(" log before the page\n"), std::string::npos);
    EXPECT_NE(stream.find("event: frame\ndata: {\"x\":0,\"y\":0,\"w\":720,\"h\":576,\"png\":"),
              std::string::npos);

    // A second page watches while the menu is painted: it gets just the menu's area.
    std::string changes;
    std::thread watcher([&] {
        changes = emu->liveRequest("GET /events HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
                                   "\"h\":440,\"changed\":", 5s);
    });
    ASSERT_TRUE(emu->waitForEvent("live: a page watches"));
    ASSERT_TRUE(waitUntil([&] { return emu->eventLines("live: a page watches").size() == 2; }));
    std::this_thread::sleep_for(300ms); // its whole screen went out before the menu comes
    ASSERT_EQ(emu->command("menu on"), "ok");
    watcher.join();
    EXPECT_NE(
        changes.find("event: frame\ndata: {\"x\":120,\"y\":90,\"w\":480,\"h\":440,\"changed\":"),
        std::string::npos)
        << changes.substr(0, 2000);
    std::string menuLine = emu->eventLines(" menu on at ").front();
    EXPECT_NE(changes.find("data: " + menuLine + "\n"), std::string::npos);
    EXPECT_TRUE(emu->waitForEvent("live: a page has gone"));
}

TEST_F(LivePage, TheStatusReportIsAskedOfTheDaemonAndShown) {
    root.writeFile("/var/etc/quilp_text.cfg", "language: fra\n");
    start({"quilp_text"});
    ASSERT_TRUE(root.waitForFile("/tmp/quilp_text.pid"));
    std::string reply;
    // The daemon reads its signals once it has set up; until then a request may go unanswered.
    ASSERT_TRUE(waitUntil(
        [&] {
            reply = request("POST", "/status");
            return statusLine(reply) == "HTTP/1.1 200 OK";
        },
        20s))
        << reply;
    EXPECT_EQ(body(reply), root.readFile("/tmp/quilp_text.status"));
    EXPECT_NE(body(reply).find("channel up"), std::string::npos) << reply;
    EXPECT_TRUE(emu->waitForEvent("status asked of process " + std::to_string(root.daemonPid())));
    EXPECT_TRUE(emu->waitForEvent(" status: "));
}
