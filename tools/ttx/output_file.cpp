/*
 * Opens the output as one of three things: standard output, a special file written directly, or a
 * temporary file beside the target that commit renames over it. The expected order is open, then
 * writing through stream, then commit. The destructor closes any stream still open and deletes a
 * temporary file that was never renamed, so a run that never commits leaves only what was there
 * before.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string describe(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

} // namespace

OutputFile::~OutputFile() {
    if (out && out != stdout)
        std::fclose(out);
    if (!temporary.empty())
        unlink(temporary.c_str());
}

bool OutputFile::open(const std::string& path, std::string& error) {
    target = path;
    if (path.empty()) {
        out = stdout;
        return true;
    }
    struct stat status;
    bool exists = stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        out = std::fopen(path.c_str(), "w");
        if (!out)
            error = describe(path);
        return out != nullptr;
    }
    std::string name = path + ".XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = describe(path);
        return false;
    }
    temporary = name;
    // The mode a file created in its place would have had.
    mode_t mask = umask(0);
    umask(mask);
    // A replaced file keeps its permission bits; a new file gets 0666 less the umask, e.g. 0644
    // under umask 022.
    fchmod(fd, exists ? status.st_mode & 07777 : 0666 & ~mask);
    out = fdopen(fd, "w");
    if (!out) {
        error = describe(path);
        close(fd);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    if (out != stdout) {
        written &= std::fclose(out) == 0;
        out = nullptr;
    }
    if (written && !temporary.empty()) {
        written = rename(temporary.c_str(), target.c_str()) == 0;
        if (written)
            temporary.clear();
    }
    if (!written)
        error = target.empty() ? std::string("cannot write the output") : describe(target);
    return written;
}
