// The box identification and the version query: what the receiver's files give, what the
// update server receives, and what is taken from its reply, whatever the server does.

#include "plugin/debug.h"
#include "plugin/host_lookup.h"
#include "plugin/plugin_state.h"
#include "plugin/update_query.h"
#include "plugin/version.h"
#include "support/rooted_fixture.h"
#include "support/tiny_web_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

// Tests that query the server point it at a local one through QUILP_UPDATE_SERVER. TearDown
// removes the variable again, so later tests get the default address.
class PluginVersionTest : public RootedFixture {
  protected:
    // The value is "host:port", the form the address cases below show being split.
    void pointAt(int port) {
        setenv("QUILP_UPDATE_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUILP_UPDATE_SERVER");
        RootedFixture::TearDown();
    }
};

// A null result maps to "(none)", so null and text answers compare as strings and print readably
// when a check fails.
std::string text(const char* maybe) {
    return maybe ? maybe : "(none)";
}

} // namespace

TEST_F(PluginVersionTest, BoxAndImageIdentification) {
    struct Case {
        const char* name;
        std::string box;          // "/proc/bus/dreambox"; empty: missing
        const char* dotVersion;   // "/.version"
        const char* imageVersion; // "/etc/image-version"
        const char* ident;
        const char* browser;
    };
    // The box file gives the type, the tuner and the board revision for the identity; the version
    // file gives the version, comment and creator. Every field that is missing keeps its
    // angle-bracket placeholder. The tuner is whatever follows the first 12 characters,
    // "nimtype=DVB-". Values lose trailing blanks, tabs and CR, a later line overrides an earlier
    // one, and a NUL ends a value. So "type=a\0b" gives "a", while "type" without "=", "=DM" and
    // "\x01type=x" are ignored.
    const Case cases[] = {
        {"no files: the placeholders", "", nullptr, nullptr, "<DMxxxx>-<nim>-<rev>-<vers>",
         "<comment>::<creator>"},
        {"box file", "type=QX7000\nboardrev=0x05\nnimtype=DVB-S Alps\n", nullptr, nullptr,
         "QX7000-S Alps-0x05-<vers>", "<comment>::<creator>"},
        {"a nimtype line of 12 characters keeps the placeholder", "nimtype=DVB\n", nullptr, nullptr,
         "<DMxxxx>-<nim>-<rev>-<vers>", "<comment>::<creator>"},
        {"a nimtype line of 13 characters gives an empty tuner", "nimtype=DVB-\n", nullptr, nullptr,
         "<DMxxxx>--<rev>-<vers>", "<comment>::<creator>"},
        {"later lines win, values trimmed", "type=QX500\r\ntype=QX600 \t\r\nboardrev=\n", nullptr,
         nullptr, "QX600-<nim>--<vers>", "<comment>::<creator>"},
        {"odd lines", "type\n=DM\n\x01type=x\ntype=a\0b\n"s, nullptr, nullptr,
         "a-<nim>-<rev>-<vers>", "<comment>::<creator>"},
        {"/.version is preferred and read alone", "", "version=1.09\ncomment=Meteor\n",
         "version=2\ncreator=someone\n", "<DMxxxx>-<nim>-<rev>-1.09", "Meteor::<creator>"},
        {"/etc/image-version when /.version is missing", "", nullptr,
         "version=2 \ncomment=nightly\ncreator=team\n", "<DMxxxx>-<nim>-<rev>-2", "nightly::team"},
        {"a line without newline at the end", "", "creator=me", nullptr,
         "<DMxxxx>-<nim>-<rev>-<vers>", "<comment>::me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"/proc/bus/dreambox", "/.version", "/etc/image-version"})
            unlink(root.path(path).c_str());
        if (!c.box.empty())
            root.writeFile("/proc/bus/dreambox", c.box);
        if (c.dotVersion)
            root.writeFile("/.version", c.dotVersion);
        if (c.imageVersion)
            root.writeFile("/etc/image-version", c.imageVersion);
        version box;
        EXPECT_STREQ(box.get_version(), c.ident);
        EXPECT_STREQ(box.get_browser(), c.browser);
    }
}

TEST_F(PluginVersionTest, TheRequestCarriesTheTextsWithoutControlBytes) {
    // Every request gets an answer; only the request text is checked here.
    TinyWebServer server([](const std::string&) { return TinyWebServer::Reply{"Latest 1!"}; });
    pointAt(server.port());
    version box;
    // Both texts carry CR LF and control bytes. The expected request shows them removed, so
    // "X-Injected: 1" stays inside the Referer value instead of becoming a header line of its own.
    box.next_version("QX7000-S-0x05-1.09-0.42-fra\r\nX-Injected: 1", "Meteor::\x01team\x7f");
    ASSERT_EQ(server.requests().size(), 1u);
    // The Host header carries the host alone, without the port from the variable.
    EXPECT_EQ(server.requests()[0], "GET /quilp_text.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Referer: QX7000-S-0x05-1.09-0.42-fraX-Injected: 1\r\n"
                                    "User-Agent: Meteor::team\r\n\r\n");
}

TEST(PluginUpdateQuery, RequestsAreCutToFitTheirBuffer) {
    // Two 9000-byte texts cannot fit in queryBufferSize. format_query must cut them, stay below
    // the buffer size, keep the User-Agent header and still end with the blank line that closes
    // the request.
    char request[queryBufferSize];
    std::string referer(9000, 'r'), agent(9000, 'a');
    size_t length =
        format_query(request, sizeof request, "update.example", referer.c_str(), agent.c_str());
    std::string sent(request, length);
    EXPECT_LT(length, sizeof request);
    EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");
    EXPECT_NE(sent.find("\r\nUser-Agent: aaa"), std::string::npos);
}

TEST(PluginUpdateQuery, TheServerAddressComesFromTheEnvironment) {
    struct Case {
        const char* variable; // null: unset
        const char* host;
        int port;
    };
    // Without the variable the default server on port 80 is used, and with no colon the port is
    // also 80. A port of 0 or one above 65535 is refused; the whole text is then kept as the host,
    // still with port 80.
    const Case cases[] = {{nullptr, "update.quilp-text.org", 80},
                          {"127.0.0.1:8080", "127.0.0.1", 8080},
                          {"localhost", "localhost", 80},
                          {"host:0", "host:0", 80},
                          {"host:99999", "host:99999", 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        if (c.variable)
            setenv("QUILP_UPDATE_SERVER", c.variable, 1);
        else
            unsetenv("QUILP_UPDATE_SERVER");
        UpdateServerAddress address;
        update_server_address(address);
        EXPECT_STREQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
    unsetenv("QUILP_UPDATE_SERVER");
}

TEST_F(PluginVersionTest, TheAnswerIsTheTextFromLateToTheNextExclamationMark) {
    struct Case {
        const char* name;
        std::string reply;
        const char* answer;
    };
    // The answer starts at the first "Late" of the reply and ends before the first "!" after it,
    // so the "!" before Late in the second case is skipped. NUL bytes do not end the search. No
    // Late, a Late without a "!", or an empty reply gives null.
    const Case cases[] = {
        {"an HTTP reply", "HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\nLatest version 0.43!",
         "Latest version 0.43"},
        {"the first Late, the first ! after it", "! Late one Late two! three!",
         "Late one Late two"},
        {"NUL bytes stop nothing", "\0\xff garbage\0Late: 1.0!"s, "Late: 1.0"},
        {"garbage", "\x01\x02 nothing to see here !!!", nullptr},
        {"Late without a !", "HTTP/1.1 200 OK\r\n\r\nLatest version", nullptr},
        {"closed at once", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, which captures the case by reference; the case outlives
        // the server, which ends with the loop body.
        TinyWebServer server([&](const std::string&) { return TinyWebServer::Reply{c.reply}; });
        pointAt(server.port());
        version box;
        EXPECT_EQ(text(box.next_version("r", "a")), text(c.answer));
    }
}

// The first reply holds no Late, so that call fails, and the next call asks the server again. Once
// an answer is found, a third call returns the same pointer without a third request, as the
// request count of 2 shows.
TEST_F(PluginVersionTest, OneAnswerPerCallButAFailedQueryIsMadeAgain) {
    int replies = 0;
    TinyWebServer server([&](const std::string&) {
        return TinyWebServer::Reply{++replies == 1 ? "no answer" : "Latest 2!"};
    });
    pointAt(server.port());
    version box;
    EXPECT_EQ(box.next_version("r", "a"), nullptr);
    char* answer = box.next_version("r", "a");
    EXPECT_STREQ(answer, "Latest 2");
    EXPECT_EQ(box.next_version("r", "a"), answer);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PluginVersionTest, ARefusedConnectionIsTraced) {
    {
        // next_version traces through the global pluginDebug. It is pointed at the local trace and
        // cleared again before that trace goes out of scope.
        debug trace;
        pluginDebug = &trace;
        // unusedPort gives a port with no listener, so the connect is refused and traced.
        pointAt(unusedPort());
        version box;
        EXPECT_EQ(box.next_version("r", "a"), nullptr);
        pluginDebug = nullptr;
        trace.output("%s %d", "end", 1);
    }
    // Each traced line gets the "QUILP_TEXT_CFG: " prefix and a CR LF, and lands in the serial
    // console file under the root.
    EXPECT_EQ(root.serialConsole(), "QUILP_TEXT_CFG: Error connect\r\nQUILP_TEXT_CFG: end 1\r\n");
    // Without a console the trace is dropped.
    unlink(root.path("/dev/tts/0").c_str());
    rmdir(root.path("/dev/tts").c_str());
    // With /dev/tts removed, output must drop the text rather than create the console file.
    debug trace;
    trace.output("dropped");
    EXPECT_FALSE(root.exists("/dev/tts/0"));
}

namespace {

// The receiving end of a connection whose other end the test writes to.
struct Connection {
    // ends[0] is handed to receive_answer, and ends[1] is the test's end for writing.
    Connection() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
    ~Connection() {
        close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
    }
    void send(const std::string& bytes) const { ::send(ends[1], bytes.data(), bytes.size(), 0); }
    // Closing the writing end makes reads on ends[0] see end of file. Setting -1 stops the
    // destructor from closing it a second time.
    void hangUp() {
        close(ends[1]);
        ends[1] = -1;
    }
    // Runs receive_answer; "(hung)" when it has not returned within 10 s of a long budget.
    std::string receive(int budgetMs = 30000) {
        // receive_answer runs on a thread of its own so that a wait longer than 10 s can be
        // reported. The test frees its result with std::free.
        auto result = std::async(std::launch::async, [&] {
            char* answer = receive_answer(ends[0], budgetMs);
            std::string answerText = text(answer);
            std::free(answer);
            return answerText;
        });
        if (result.wait_for(10s) != std::future_status::ready)
            return "(hung)";
        return result.get();
    }
    int ends[2] = {-1, -1};
};

} // namespace

TEST(PluginUpdateQuery, AnAnswerSentByteByByteIsFound) {
    Connection connection;
    std::thread server([&] {
        // Each byte is sent alone with a 1 ms pause, so the answer arrives over many reads that
        // receive_answer has to join before it finds Late...!.
        for (char c : "HTTP/1.1 200 OK\r\n\r\nLatest version 0.43! more"s) {
            connection.send(std::string(1, c));
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(connection.receive(), "Latest version 0.43");
    server.join();
}

TEST(PluginUpdateQuery, TheWaitEndsWithoutAnAnswer) {
    struct Case {
        const char* name;
        std::string sent;
        bool hangUp;
        int budgetMs;
    };
    // Every case expects no answer. Silence ends when the 200 ms budget runs out, a hang-up ends
    // at end of file, and a buffer filled without a complete answer also ends the wait. In the
    // last case 8187 dots plus "Late" make 8191 bytes, so by the case's name the "!" lies beyond
    // what is read.
    const Case cases[] = {
        {"never answers: the budget ends it", "", false, 200},
        {"half an answer, then silence", "Late but never done", false, 200},
        {"closed after half an answer", "HTTP/1.1 200 OK\r\n\r\nLatest", true, 30000},
        {"closed at once", "", true, 30000},
        {"a full buffer of garbage", std::string(9000, 'L'), false, 30000},
        {"Late in the last bytes that fit, its ! beyond", std::string(8187, '.') + "Late!", false,
         30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection;
        connection.send(c.sent);
        if (c.hangUp)
            connection.hangUp();
        EXPECT_EQ(connection.receive(c.budgetMs), "(none)");
    }
}

namespace {

// A resolver that answers 127.0.0.1 for "slow.example", but only when released.
std::atomic<bool> resolverReleased{false}, resolverReturned{false};
int heldResolver(const char* host, const char* service, const struct addrinfo* hints,
                 struct addrinfo** found) {
    while (!resolverReleased)
        std::this_thread::sleep_for(5ms);
    int result = getaddrinfo(std::strcmp(host, "slow.example") == 0 ? "127.0.0.1" : host, service,
                             hints, found);
    resolverReturned = true;
    return result;
}

} // namespace

// A name lookup that does not come back within the budget no longer holds the caller (the GUI
// host): the lookup ends as timed out, and its thread finishes by itself later.
TEST(PluginHostLookup, TheLookupEndsWithinItsBudget) {
    sockaddr_in address = {};
    // A literal address resolves with the default resolver and is stored in network byte order.
    EXPECT_EQ(lookup_ipv4("127.0.0.1", 1000, address), LookupResult::found);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    Resolver unknownName = [](const char*, const char*, const addrinfo*, addrinfo**) {
        return EAI_NONAME;
    };
    // A resolver that fails at once gives failed, not timedOut, even with a long budget.
    EXPECT_EQ(lookup_ipv4("update.example", 5000, address, unknownName), LookupResult::failed);

    resolverReleased = false;
    resolverReturned = false;
    // Held, the resolver cannot return within 100 ms, so lookup_ipv4 must come back with timedOut
    // while its own lookup still waits.
    EXPECT_EQ(lookup_ipv4("slow.example", 100, address, heldResolver), LookupResult::timedOut);
    resolverReleased = true;
    // Waiting for the released lookup to finish keeps it from overlapping the next call, which
    // uses the same globals.
    ASSERT_TRUE(waitUntil([] { return resolverReturned.load(); }, 5s));
    std::this_thread::sleep_for(50ms); // the thread lets go of the lookup after the resolver
    // The flag stays set, so this time heldResolver answers at once and slow.example resolves well
    // within the 5 s budget.
    resolverReleased = true;
    EXPECT_EQ(lookup_ipv4("slow.example", 5000, address, heldResolver), LookupResult::found);
}
