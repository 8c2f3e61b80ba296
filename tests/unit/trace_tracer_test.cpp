#include "trace/tracer.h"

#include "base/wakeup.h"
#include "config/settings.h"
#include "support/receiver_root.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

time_t fakeNow = 1'000'000;
time_t fakeClock() {
    return fakeNow;
}

// A tracer of its own for each test, with the serial console in a temporary root.
class TracerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QUILP_ROOT", root.folder().c_str(), 1);
        settings.traceLevel = 3;
        fakeNow = 1'000'000;
    }
    void TearDown() override {
        settings.traceLevel = 1;
        settings.timeStamps = 0;
        unsetenv("QUILP_ROOT");
    }
    std::string console() const { return root.serialConsole(); }

    ReceiverRoot root;
    Tracer trace{fakeClock};
};

} // namespace

TEST_F(TracerTest, LineIsPrefixMessageAndCarriageReturnLineFeed) {
    trace.setSink(SinkSerial);
    trace.log(1, "Start: %s", "x");
    EXPECT_EQ(console(), "QUILP_TEXT: Start: x\r\n");
}

TEST_F(TracerTest, TimeStampsPutTheTimeOfDayInFront) {
    settings.timeStamps = 1;
    trace.setSink(SinkSerial);
    trace.log(1, "Start: %s", "x");
    EXPECT_TRUE(
        std::regex_match(console(), std::regex("\\d\\d:\\d\\d:\\d\\d QUILP_TEXT: Start: x\r\n")))
        << console();
}

TEST_F(TracerTest, LinesAboveTheTraceLevelAreNotQueued) {
    settings.traceLevel = 1;
    trace.log(2, "detail");
    EXPECT_EQ(trace.queuedLines(), 0);
    trace.log(1, "kept");
    EXPECT_EQ(trace.queuedLines(), 1);
}

TEST_F(TracerTest, ShortAndLongLinesAreWrittenAlike) {
    trace.setSink(SinkSerial);
    // 12 prefix + message + 2 line end: 119 characters inline, 120 as a heap copy.
    std::string inline119(105, 'a'), heap120(106, 'b');
    trace.log(1, "%s", inline119.c_str());
    trace.log(1, "%s", heap120.c_str());
    EXPECT_EQ(console(), "QUILP_TEXT: " + inline119 + "\r\nQUILP_TEXT: " + heap120 + "\r\n");
}

TEST_F(TracerTest, OverlongMessageIsCutAndStillEndsTheLine) {
    trace.setSink(SinkSerial);
    std::string huge(20000, 'z');
    trace.log(1, "%s", huge.c_str());
    std::string text = console();
    EXPECT_EQ(text.size(), static_cast<size_t>(Tracer::lineBufferSize - 1));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(TracerTest, QueueKeepsTheNewestThirtyTwoLinesUntilASinkExists) {
    for (int i = 1; i <= 40; ++i)
        trace.log(1, "line %d", i);
    EXPECT_EQ(trace.queuedLines(), 32);
    trace.setSink(SinkSerial);
    ASSERT_EQ(openWakeup(), 0);
    for (int i = 0; i < 32; ++i) {
        wakeMainLoop();       // ends the wait at once
        trace.mainLoopWait(); // one line per wait, oldest first
    }
    std::string expected;
    for (int i = 9; i <= 40; ++i)
        expected += "QUILP_TEXT: line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(console(), expected);
}

TEST_F(TracerTest, LinesOlderThanTheAgeLimitAreDropped) {
    trace.log(1, "old");
    fakeNow += Tracer::maxAge + 1;
    trace.log(1, "new"); // delivers nothing, but the old head is now too old and goes
    EXPECT_EQ(trace.queuedLines(), 1);
    trace.setSink(SinkSerial);
    trace.mainLoopWait();
    EXPECT_EQ(console(), "QUILP_TEXT: new\r\n");
}

TEST_F(TracerTest, MissingSerialConsoleHoldsLinesBack) {
    ASSERT_EQ(rmdir(root.path("/dev/tts").c_str()), 0);
    trace.setSink(SinkSerial);
    trace.log(1, "waiting");
    EXPECT_EQ(trace.queuedLines(), 1);
}

TEST_F(TracerTest, CloseWritesOutTheQueueOrDropsItWithoutSink) {
    trace.log(1, "dropped");
    trace.close();
    EXPECT_EQ(trace.queuedLines(), 0);

    Tracer second(fakeClock);
    second.setSink(SinkSerial);
    std::remove(root.path("/dev/tts/0").c_str());
    second.setSink(SinkNone);
    second.log(1, "a");
    second.log(1, "b");
    second.setSink(SinkSerial);
    second.close();
    EXPECT_EQ(console(), "QUILP_TEXT: a\r\nQUILP_TEXT: b\r\n");
}

TEST_F(TracerTest, LocalConsoleSocketServesOneClientAtATimeAndReopens) {
    trace.setSink(SinkLocalSocket);
    std::string socketPath = root.path("/tmp/.quilp_console");
    auto connectClient = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    };
    trace.log(1, "queued before the client");
    int client = connectClient();
    ASSERT_GE(client, 0);
    trace.mainLoopWait();           // accepts
    EXPECT_EQ(connectClient(), -1); // nobody listens while a client is connected
    trace.mainLoopWait();           // delivers
    char buffer[256] = {};
    ASSERT_GT(recv(client, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_STREQ(buffer, "QUILP_TEXT: queued before the client\r\n");

    close(client);
    trace.mainLoopWait(); // sees the end of the client and listens again
    int next = connectClient();
    EXPECT_GE(next, 0);
    close(next);
}

namespace {

// What the registered display was asked to show, with the console as it stood at that moment.
std::vector<std::pair<int, std::string>> shown;
const ReceiverRoot* shownRoot = nullptr;
void recordShown(int code) {
    shown.emplace_back(code, shownRoot->serialConsole());
}

} // namespace

// The display shows a condition before its line; on the way out after a fault, after it.
TEST_F(TracerTest, FatalConditionIsReportedOncePerProcessLife) {
    shown.clear();
    shownRoot = &root;
    trace.setFatalDisplay({recordShown, recordShown});
    trace.setSink(SinkSerial);
    settings.traceLevel = 0;
    trace.reportFatal(FatalSpaceProblem);
    trace.reportFatal(FatalSpaceProblem);
    trace.reportFatal(FatalHttpAuthentication);
    trace.reportFault(FatalHttpAuthentication);
    trace.reportFault(FatalCoreDump);
    const std::string space = "QUILP_TEXT: FATAL: Space problem\r\n";
    const std::string http = "QUILP_TEXT: FATAL: HTTP authentication\r\n";
    const std::string core = "QUILP_TEXT: FATAL: Core dump\r\n";
    EXPECT_EQ(console(), space + http + core);
    const std::vector<std::pair<int, std::string>> expected = {
        {FatalSpaceProblem, ""},
        {FatalHttpAuthentication, space},
        {FatalCoreDump, space + http + core}};
    EXPECT_EQ(shown, expected);
}

// After a fault the line is made in a signal handler, without localtime_r: its time of day must
// still be the local one, in a zone away from UTC by a part of an hour too.
TEST_F(TracerTest, LineAfterAFaultCarriesTheLocalTimeOfDay) {
    const char* zone = std::getenv("TZ");
    std::string saved = zone ? zone : "";
    setenv("TZ", "QTT-05:30", 1);
    tzset();
    settings.timeStamps = 1;
    trace.setSink(SinkSerial);
    auto localTime = [] {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        return std::string(text);
    };
    std::string before = localTime();
    trace.reportFault(FatalCoreDump);
    std::string after = localTime();
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    std::string line = console();
    ASSERT_EQ(line.size(), 39u) << line;
    EXPECT_EQ(line.substr(8), " QUILP_TEXT: FATAL: Core dump\r\n");
    EXPECT_TRUE(line.substr(0, 8) == before || line.substr(0, 8) == after)
        << line << " at " << before << " to " << after;
}

TEST_F(TracerTest, TcpConsoleRetriesItsPortAndDeliversOnceItHasAClient) {
    // Hold the console port so that the first bind fails; the message goes to standard output.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(Tracer::consolePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "port " << Tracer::consolePort << " is taken on this machine";
    ASSERT_EQ(listen(holder, 1), 0);

    testing::internal::CaptureStdout();
    trace.setSink(SinkTcpSocket);
    trace.log(1, "waits for the port");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Problem with bind"), std::string::npos) << printed;
    EXPECT_EQ(trace.queuedLines(), 1);

    close(holder);
    trace.log(1, "second"); // its flush binds the port now
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(openWakeup(), 0);
    std::string received;
    for (int i = 0; i < 3 && received.find("second") == std::string::npos; ++i) {
        wakeMainLoop();
        trace.mainLoopWait(); // accepts, then delivers one line per wait
        drainWakeup();
        char buffer[256] = {};
        if (recv(client, buffer, sizeof buffer - 1, MSG_DONTWAIT) > 0)
            received += buffer;
    }
    EXPECT_EQ(received, "QUILP_TEXT: waits for the port\r\nQUILP_TEXT: second\r\n");
    close(client);
}
