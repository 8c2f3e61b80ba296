// The emulator's servers read requests one way: where the head ends, which request lines are
// HTTP's, and which field counts when one is repeated.

#include "emulator/http_request.h"

#include <gtest/gtest.h>
#include <string>

using emulator::HttpRequest;
using emulator::parseHttpRequest;
using emulator::requestHeadLength;

// The length stops where the closing empty line begins and leaves it out: in the first case the
// request line takes 16 bytes and "Host: a\r\n" 9, so 25, with the final "\r\n" uncounted. A head
// with no empty line yet, or only a lone "\r" after the last field, gives npos.
TEST(HttpRequest, HeadEndsAtTheFirstEmptyLineOfEitherKind) {
    const struct {
        std::string received;
        size_t length;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 25},
        {"GET / HTTP/1.1\nHost: a\n\nbody", 23},
        {"GET / HTTP/1.1\r\nHost: a\n\r\n", 24},
        {"GET / HTTP/1.1\r\nHost: a\r\n", std::string::npos},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::string::npos},
        {"", std::string::npos},
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestHeadLength(c.received), c.length) << c.received;
}

// The separators may be any run of spaces or tabs, the target must begin with "/", the version
// HTTP/1.0 or HTTP/1.1 is taken and HTTP/2 refused, and a blank line before the request line
// refuses the whole head.
TEST(HttpRequest, OnlyThreeWordRequestLinesOfHttp1ForAPath) {
    const struct {
        const char* head;
        bool request;
    } cases[] = {
        {"GET /cgi-bin/getPMT HTTP/1.1\r\n", true},
        {"POST /x?y=1 HTTP/1.0\n", true},
        {"GET  /spaced\tHTTP/1.1", true},
        {"GET /cgi-bin/getPMT", false},
        {"GET /a HTTP/1.1 extra", false},
        {"GET /a HTTP/2", false},
        {"GET a HTTP/1.1", false},
        {"", false},
        {"\r\nGET / HTTP/1.1", false},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        EXPECT_EQ(parseHttpRequest(c.head, request), c.request) << c.head;
    }
}

TEST(HttpRequest, FieldsTrimmedLastOneCountsNamesWithoutCase) {
    HttpRequest request;
    ASSERT_TRUE(parseHttpRequest("GET /events HTTP/1.1\r\nhost:  127.0.0.1:8080 \r\n"
                                 "no colon here\r\nOrigin:\r\nHOST: localhost:8080\r\n",
                                 request));
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/events");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // Both Host lines stay in fields and the line without a colon is dropped, so three entries;
    // field() answers with the later Host, trimmed of its spaces.
    ASSERT_EQ(request.fields.size(), 3u);
    ASSERT_NE(request.field("Host"), nullptr);
    EXPECT_EQ(*request.field("Host"), "localhost:8080");
    ASSERT_NE(request.field("origin"), nullptr);
    // A field with nothing after its colon gives a pointer to an empty string, unlike an absent
    // field, which gives nullptr.
    EXPECT_EQ(*request.field("origin"), "");
    EXPECT_EQ(request.field("Content-Length"), nullptr);
}
