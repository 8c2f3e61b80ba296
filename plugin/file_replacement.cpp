#include "plugin/file_replacement.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool copyPath(char* into, size_t size, const char* from) {
    return std::snprintf(into, size, "%s", from) < static_cast<int>(size);
}

} // namespace

FileReplacement::FileReplacement(const char* newPath, const char* replacedPath,
                                 mode_t modeWhenNew)
    : newFileMode(modeWhenNew) {
    if (!copyPath(path, sizeof path, newPath) || !copyPath(replaced, sizeof replaced, replacedPath))
        path[0] = replaced[0] = '\0';
    if (path[0] != '\0')
        stream = std::fopen(path, "we");
    if (!stream) {
        firstError = path[0] != '\0' ? errno : ENAMETOOLONG;
        path[0] = '\0'; // what stands there is not ours to remove
    }
}

FileReplacement::~FileReplacement() {
    if (stream)
        std::fclose(stream);
    if (path[0] != '\0' && !committed)
        unlink(path);
}

void FileReplacement::failWith(int error) {
    if (!failed && firstError == 0)
        firstError = error;
    failed = true;
}

void FileReplacement::write(const char* bytes, size_t length) {
    if (stream && length > 0 && std::fwrite(bytes, 1, length, stream) != length)
        failWith(errno);
}

void FileReplacement::write(const char* text) {
    write(text, std::strlen(text));
}

// The replaced file's mode and owner, or the mode of a new file. An owner that cannot be given
// (the plug-in does not run as root) leaves the file the plug-in's: it still reads the same.
bool FileReplacement::takeModeOfReplaced() {
    int fd = fileno(stream);
    struct stat old, made;
    if (stat(replaced, &old) != 0) {
        if (errno != ENOENT)
            return false;
        return fchmod(fd, newFileMode) == 0;
    }
    if (fstat(fd, &made) != 0)
        return false;
    // Before the mode: a change of owner clears the set-user and set-group bits.
    if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
        return false;
    return fchmod(fd, old.st_mode & 07777) == 0;
}

bool FileReplacement::complete() {
    if (!stream)
        return false;
    if (!failed && !takeModeOfReplaced())
        failWith(errno);
    // Errors of buffered writes show at the flush; those the file system defers, at the sync.
    if (std::fflush(stream) != 0 || std::ferror(stream) || fsync(fileno(stream)) != 0)
        failWith(errno);
    if (std::fclose(stream) != 0)
        failWith(errno);
    stream = nullptr;
    if (failed) {
        unlink(path);
        path[0] = '\0';
    }
    return !failed;
}

bool FileReplacement::commitTo(const char* target) {
    if (path[0] == '\0')
        return false;
    if (std::rename(path, target) != 0) {
        failWith(errno);
        return false;
    }
    committed = true;
    return true;
}
