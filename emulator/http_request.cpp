/*
 * Parses HTTP/1.x request heads for the emulator's servers. requestHeadLength finds where the head
 * ends in the bytes received so far. parseHttpRequest then splits that head into the request line
 * and name/value fields, and field() looks those fields up by name without case. Lines may end in
 * CRLF or in a bare LF.
 */
#include "emulator/http_request.h"

#include <sstream>
#include <strings.h>

namespace emulator {

namespace {

constexpr const char* blanks = " \t";

std::string withoutCarriageReturn(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool readRequestLine(const std::string& line, HttpRequest& request) {
    std::istringstream words(line);
    std::string extra;
    // The line must hold exactly three words: fewer fails the extraction, and a fourth word read
    // into extra also fails it.
    if (!(words >> request.method >> request.target >> request.version) || (words >> extra))
        return false;
    // The extraction leaves target non-empty, so target[0] can be read. "HTTP/1.0" and "HTTP/1.1"
    // pass; "HTTP/2" or a target of "*" fails.
    return request.version.compare(0, 7, "HTTP/1.") == 0 && request.target[0] == '/';
}

} // namespace

const std::string* HttpRequest::field(const char* name) const {
    const std::string* found = nullptr;
    // The scan goes on after a match, so a repeated field yields its last value.
    for (const HttpField& each : fields)
        if (strcasecmp(each.name.c_str(), name) == 0)
            found = &each.value;
    return found;
}

size_t requestHeadLength(const std::string& received) {
    size_t lineStart = 0;
    for (size_t end = received.find('\n'); end != std::string::npos;
         end = received.find('\n', end + 1)) {
        size_t length = end - lineStart;
        // An empty line, "\n" or "\r\n", ends the head. For "GET / HTTP/1.1\r\n\r\n" the first
        // line ends at 15 and the second starts at 16, so 16 is returned: the blank line itself is
        // not counted.
        if (length == 0 || (length == 1 && received[lineStart] == '\r'))
            return lineStart;
        lineStart = end + 1;
    }
    return std::string::npos;
}

bool parseHttpRequest(const std::string& head, HttpRequest& request) {
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    if (!readRequestLine(withoutCarriageReturn(line), request))
        return false;
    while (std::getline(lines, line)) {
        line = withoutCarriageReturn(line);
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(blanks, colon + 1);
        std::string value = start == std::string::npos ? "" : line.substr(start);
        // When start is npos the value is empty, find_last_not_of gives npos, and npos + 1 wraps
        // to 0, so erase(0) leaves the empty string as it is.
        value.erase(value.find_last_not_of(blanks) + 1);
        request.fields.push_back({line.substr(0, colon), value});
    }
    return true;
}

} // namespace emulator
