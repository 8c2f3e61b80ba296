#pragma once
// Reading the receiver's files that the plug-in rewrites. Only a file that does not exist is
// missing: one that exists but cannot be opened or read (no permission, a loop of links, a
// folder in its place, an I/O error) must never be taken for a missing one, or its rewrite
// would replace the viewer's lines with the plug-in's alone. Such a failure changes nothing, is
// traced, and is shown to the viewer.

#include <cstdio>

// What kept a file from being read or replaced: the file (a receiver path) and the system's
// error. The first failure is the cause; what follows from it is not recorded.
struct FileFailure {
    const char* path = nullptr; // null: nothing failed
    int error = 0;
    void set(const char* failedPath, int failedError);
};

// Opens a receiver file for reading. Null with *missing set when it does not exist; null with
// the failure recorded and traced when it exists but cannot be opened.
FILE* open_existing(const char* receiverPath, bool* missing, FileFailure& failure);

// Records and traces that a file could not be read (or its replacement written) to the end.
void file_failed(const char* receiverPath, int error, FileFailure& failure);
