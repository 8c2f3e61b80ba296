#include "plugin/file_replacement.h"

#include <cstring>
#include <unistd.h>

FileReplacement::FileReplacement(const char* newPath) {
    if (std::snprintf(path, sizeof path, "%s", newPath) >= static_cast<int>(sizeof path))
        path[0] = '\0';
    if (path[0] != '\0')
        stream = std::fopen(path, "we");
}

FileReplacement::~FileReplacement() {
    if (stream)
        std::fclose(stream);
    if (path[0] != '\0' && !committed)
        unlink(path);
}

void FileReplacement::write(const char* bytes, size_t length) {
    if (stream && length > 0 && std::fwrite(bytes, 1, length, stream) != length)
        failed = true;
}

void FileReplacement::write(const char* text) {
    write(text, std::strlen(text));
}

bool FileReplacement::complete() {
    if (!stream)
        return false;
    // Errors of buffered writes show at the flush; those the file system defers, at the sync.
    if (std::fflush(stream) != 0 || std::ferror(stream) || fsync(fileno(stream)) != 0)
        failed = true;
    if (std::fclose(stream) != 0)
        failed = true;
    stream = nullptr;
    if (failed) {
        unlink(path);
        path[0] = '\0';
    }
    return !failed;
}

bool FileReplacement::commitTo(const char* target) {
    if (path[0] == '\0' || std::rename(path, target) != 0)
        return false;
    committed = true;
    return true;
}
