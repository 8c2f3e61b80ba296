#pragma once
// Reads a text file line by line, each line whole whatever its length, with its bytes as they
// stand (NUL bytes included): the plug-in copies lines it does not understand unchanged, so it
// must never cut one into pieces.

#include <cstdio>
#include <sys/types.h>

class LineReader {
  public:
    explicit LineReader(FILE* input) : stream(input) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads the next line, its newline included when it has one; false at the end of the file
    // or on a read error.
    bool next();
    char* text() const { return buffer; }
    size_t length() const { return size; }
    // The line without its newline.
    size_t contentLength() const;
    // True when the input ended by a read error rather than at its end.
    bool failed() const { return std::ferror(stream) != 0; }

  private:
    FILE* stream;
    char* buffer = nullptr;
    size_t capacity = 0;
    size_t size = 0;
};
