#pragma once
// The one reader of HTTP requests for the emulator's servers (the GUI host's web interface, the
// update server, the live page). Lines may end in CRLF or in a bare LF, which HTTP/1.1 lets a
// recipient accept (RFC 9112, 2.2): the daemon and the plug-in send CRLF, hand-typed requests
// often do not. The request line is three words and names HTTP/1.x (RFC 9112, 3); anything else
// is not a request these servers answer.

#include <string>
#include <vector>

namespace emulator {

struct HttpField {
    std::string name;
    std::string value; // without the blanks around it
};

struct HttpRequest {
    std::string method, target, version;
    std::vector<HttpField> fields;
    // The value of the last field of that name, compared without case; null when there is none.
    const std::string* field(const char* name) const;
};

// The length of the head (request line and fields, up to the empty line) in what a client sent
// so far; std::string::npos while the empty line has not come.
size_t requestHeadLength(const std::string& received);

// Reads a head; false when its first line is not an HTTP/1.x request line for a path. Lines
// without a colon among the fields are skipped.
bool parseHttpRequest(const std::string& head, HttpRequest& request);

} // namespace emulator
