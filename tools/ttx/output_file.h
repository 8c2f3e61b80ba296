#pragma once
// Where quilp_ttx writes its text: standard output, or a file that appears only whole. A regular
// file (or a new one) is written beside its place under a temporary name and put in place when
// the run succeeds, so that a failed run leaves nothing behind and an older file untouched;
// a device or a pipe named by the user is written directly.

#include <cstdio>
#include <string>

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Empty path: standard output. False with a message in error.
    bool open(const std::string& path, std::string& error);
    FILE* stream() const { return out; }
    // Flushes and puts the file in place; false with a message in error.
    bool commit(std::string& error);

  private:
    std::string target;
    std::string temporary; // empty when writing directly
    FILE* out = nullptr;
};
