/*
 * Splits text read from a descriptor into lines. An unfinished last piece is kept in partial
 * between calls to readFrom, and finish hands that piece over once the input has ended.
 */
#include "emulator/line_splitter.h"

#include <unistd.h>

namespace emulator {

ssize_t LineSplitter::readFrom(int fd, const LineHandler& onLine) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        partial.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        // A CR is removed only directly before the LF; a CR elsewhere in a line stays.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        onLine(line);
    }
    return n;
}

void LineSplitter::finish(const LineHandler& onLine) {
    if (!partial.empty())
        onLine(partial);
    partial.clear();
}

} // namespace emulator
