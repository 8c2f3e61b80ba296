#include "memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

MemoryFile::MemoryFile() : fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    name = "/proc/self/fd/" + std::to_string(fd);
}

MemoryFile::~MemoryFile() {
    close(fd);
}

void MemoryFile::fill(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::perror("memory file");
        std::abort();
    }
}

} // namespace fuzzing
