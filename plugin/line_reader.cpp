/*
 * Wraps getline, which grows one buffer reused for every line.
 */
#include "plugin/line_reader.h"

#include <cstdlib>

LineReader::~LineReader() {
    std::free(buffer);
}

bool LineReader::next() {
    ssize_t n = getline(&buffer, &capacity, stream);
    size = n > 0 ? static_cast<size_t>(n) : 0;
    return n > 0;
}

size_t LineReader::contentLength() const {
    // Example: "ab\n" has length 3, content length 2.
    return size > 0 && buffer[size - 1] == '\n' ? size - 1 : size;
}
