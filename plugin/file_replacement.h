#pragma once
// A file that other programs read is replaced by writing a complete new file beside it and
// renaming that over it. Every write, the flush to the disk and the close are checked: a full
// disk, a file size limit or an I/O error abandons the new file, which is then removed, and
// leaves the old one exactly as it was.

#include <cstddef>
#include <cstdio>

class FileReplacement {
  public:
    // Creates (or truncates) the new file at the host path `newPath`.
    explicit FileReplacement(const char* newPath);
    // Removes the new file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the new file could not be created.
    bool opened() const { return stream != nullptr; }
    void write(const char* bytes, size_t length);
    void write(const char* text);
    // Marks the contents as incomplete (for example after a read error on the old file).
    void fail() { failed = true; }

    // Completes the new file: flushed, synced and closed. False (the new file removed) when
    // anything failed. After it, only renaming is left: commitTo or the caller's renames.
    bool complete();
    // Renames the completed new file to the host path `target`; on failure removes it.
    bool commitTo(const char* target);

  private:
    char path[4096 + 16];
    FILE* stream = nullptr;
    bool failed = false;
    bool committed = false;
};
