#pragma once
// A file that other programs read is replaced by writing a complete new file beside it and
// renaming that over it. Every write, the flush to the disk and the close are checked: a full
// disk, a file size limit or an I/O error abandons the new file, which is then removed, and
// leaves the old one exactly as it was. The new file takes the mode and owner of the file it
// replaces: a start-up file that the boot script runs as a program must stay executable.

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

class FileReplacement {
  public:
    // Creates (or truncates) the new file at the host path `newPath`. The file it is to replace
    // is `replacedPath` (a host path); a new file gets `modeWhenNew`.
    FileReplacement(const char* newPath, const char* replacedPath, mode_t modeWhenNew);
    // Removes the new file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the new file could not be created; error() tells why.
    bool opened() const { return stream != nullptr; }
    void write(const char* bytes, size_t length);
    void write(const char* text);
    // Marks the contents as incomplete (for example after a read error on the old file).
    void fail() { failed = true; }
    // The system's error of the first step that failed, 0 when none did.
    int error() const { return firstError; }

    // Completes the new file: given the replaced file's mode and owner, flushed, synced and
    // closed. False (the new file removed) when anything failed. After it, only renaming is
    // left: commitTo or the caller's renames.
    bool complete();
    // Renames the completed new file to the host path `target`; on failure removes it.
    bool commitTo(const char* target);

  private:
    void failWith(int error);
    bool takeModeOfReplaced();

    char path[4096 + 16];
    char replaced[4096 + 16];
    mode_t newFileMode;
    FILE* stream = nullptr;
    bool failed = false;
    int firstError = 0;
    bool committed = false;
};
