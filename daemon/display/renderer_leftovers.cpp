// What the rows drew outlives the daemon. A daemon that is killed (kill -9, the out-of-memory
// killer, a watchdog) leaves its last rows on the picture, where they cover a probe pixel: the next
// one would take them for a host menu and withhold every subtitle until a menu happened to paint
// that spot. So the record of what the rows drew, pixel by pixel, is a file of the daemon's own in
// /tmp, mapped shared: it stays as the killed daemon left it, and the next one takes back the
// pixels that the picture still holds as recorded, before it draws anything. A pixel the host has
// painted since is the host's, and so is the stretch of its line between the first and the last
// such pixel: a menu over the old rows is never touched.

#include "display/renderer.h"

#include "platform/descriptors.h"
#include "platform/root_path.h"
#include "trace/tracer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* drawnRecordFile = "/tmp/quilp_text.rows";

// The record's first bytes: the screen it was drawn on, so that a record of another geometry is
// never read as this one's.
struct DrawnRecordHead {
    char magic[8];
    int32_t width;
    int32_t lines;
};
constexpr char drawnRecordMagic[8] = {'Q', 'T', 'R', 'O', 'W', 'S', '1', '\0'};

} // namespace

bool Renderer::mapDrawnRecord() {
    platform::RootedPath path(drawnRecordFile);
    int fd = platform::openFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        tracer.log(1, "Cannot keep what is drawn in '%s': %s", drawnRecordFile,
                   std::strerror(errno));
        return false;
    }
    DrawnRecordHead head{};
    std::memcpy(head.magic, drawnRecordMagic, sizeof head.magic);
    head.width = xres;
    head.lines = lineLimit + 1;
    size_t length = sizeof head + drawnLength;
    struct stat info;
    DrawnRecordHead found{};
    bool previous = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<size_t>(info.st_size) == length &&
                    pread(fd, &found, sizeof found, 0) == static_cast<ssize_t>(sizeof found) &&
                    std::memcmp(&found, &head, sizeof head) == 0;
    // A record of another screen, or none: a new one, all zero (and taking no memory until drawn).
    if (!previous && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(length)) != 0 ||
                      pwrite(fd, &head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED)
        return false;
    drawnMapping = memory;
    drawnMappingLength = length;
    drawn = static_cast<uint8_t*>(memory) + sizeof head;
    std::snprintf(drawnRecordPath, sizeof drawnRecordPath, "%s", path.c_str());
    if (previous)
        takeBackLeftovers();
    return true;
}

void Renderer::takeBackLeftovers() {
    int lines = 0;
    for (int line = 0; line <= lineLimit; ++line) {
        uint8_t* own = drawn + static_cast<size_t>(xres) * line;
        int left = 0, right = xres;
        while (left < right && own[left] == 0)
            ++left;
        while (right > left && own[right - 1] == 0)
            --right;
        if (left == right)
            continue; // never written: its memory stays untouched
        takeBackLine(fb + static_cast<size_t>(xres) * line, own, left, right);
        ++lines;
    }
    if (lines > 0)
        tracer.log(2, "Rows of a previous run taken off the picture (%d lines)", lines);
}

void Renderer::forgetDrawnRecord() {
    if (drawnRecordPath[0] != '\0')
        unlink(drawnRecordPath); // async-signal-safe: the way out after a fault comes here too
}
