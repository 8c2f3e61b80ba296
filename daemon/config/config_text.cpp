/*
 * Reads a configuration file whole into a malloc'd buffer and blanks damaged lines in place before
 * scanning. readConfigText reads only a regular file, through readAll. clearDamagedLines then
 * moves the kept bytes forward, and releaseConfigText frees the buffer. No NUL terminator is
 * written, so size alone bounds the text.
 */
#include "config/config_text.h"

#include "platform/descriptors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readAll(int fd, ConfigText& text) {
    size_t capacity = 0;
    for (;;) {
        // Capacity doubles from 4096 whenever it is full. A file of exactly 4096 bytes still grows
        // once more, to 8192, so the final read that returns 0 has room.
        if (text.size == capacity) {
            capacity = capacity ? capacity * 2 : 4096;
            char* grown = static_cast<char*>(std::realloc(text.bytes, capacity));
            // On failure text.bytes still holds the old buffer, and readConfigText frees it.
            if (!grown)
                return false;
            text.bytes = grown;
        }
        ssize_t n = read(fd, text.bytes + text.size, capacity - text.size);
        if (n == 0)
            return true;
        // EINTR is retried; any other error fails the whole read.
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            text.size += static_cast<size_t>(n);
    }
}

const char* damage(const char* line, size_t length) {
    // length excludes the line feed; bytes from 0x80 up pass.
    if (length > longestConfigLine)
        return "longer than 4096 bytes";
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
            return "control bytes";
    }
    return nullptr;
}

} // namespace

ConfigTextResult readConfigText(const char* path, ConfigText& text) {
    // Resets without freeing, so any earlier buffer must already be released.
    text = ConfigText();
    // Not blocking: a FIFO opens at once and is then refused below.
    int fd = platform::openFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return ConfigTextUnopened;
    struct stat info;
    ConfigTextResult result = ConfigTextRead;
    if (fstat(fd, &info) != 0) {
        result = ConfigTextUnopened;
    } else if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        result = ConfigTextUnopened;
    } else if (!S_ISREG(info.st_mode)) {
        result = ConfigTextNotRegular;
    } else if (!readAll(fd, text)) {
        releaseConfigText(text);
        result = ConfigTextUnopened;
    }
    // close may change errno, so the failing step's value is restored.
    int failure = errno;
    close(fd);
    errno = failure;
    return result;
}

void releaseConfigText(ConfigText& text) {
    std::free(text.bytes);
    text = ConfigText();
}

void clearDamagedLines(ConfigText& text, void (*refused)(int line, const char* why)) {
    size_t kept = 0;
    int line = 1;
    for (size_t at = 0; at < text.size; ++line) {
        const char* start = text.bytes + at;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', text.size - at));
        size_t length = feed ? static_cast<size_t>(feed - start) : text.size - at;
        const char* why = damage(start, length);
        if (why)
            refused(line, why);
        else
            std::memmove(text.bytes + kept, start, length);
        kept += why ? 0 : length;
        at += length;
        if (feed) {
            text.bytes[kept++] = '\n';
            ++at;
        }
    }
    text.size = kept;
}
