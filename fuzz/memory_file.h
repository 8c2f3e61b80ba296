#pragma once
// A file that lives only in memory (memfd), reachable by a path, for parsers that open a file by
// name: every input is written into the same file, so nothing touches the disk.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

class MemoryFile {
  public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's contents.
    void fill(const uint8_t* data, size_t size);
    // "/proc/self/fd/N": opening it opens the file afresh, at offset 0.
    const char* path() const { return name.c_str(); }

  private:
    int fd = -1;
    std::string name;
};

} // namespace fuzzing
