/*
 * Sorts an unreadable receiver file into missing or failed: only ENOENT counts as missing and is
 * neither traced nor recorded, while any other open error, or a path too long to root, goes
 * through file_failed into the caller's FileFailure.
 */
#include "plugin/file_failure.h"

#include "platform/root_path.h"
#include "plugin/plugin_state.h"

#include <cerrno>
#include <cstring>

void FileFailure::set(const char* failedPath, int failedError) {
    // A later failure leaves the first in place, since it follows from the recorded cause.
    if (path)
        return;
    path = failedPath;
    error = failedError;
}

FILE* open_existing(const char* receiverPath, bool* missing, FileFailure& failure) {
    platform::RootedPath path(receiverPath);
    *missing = false;
    if (!path.valid()) {
        file_failed(receiverPath, ENAMETOOLONG, failure);
        return nullptr;
    }
    // The "e" flag opens it close-on-exec.
    FILE* file = std::fopen(path, "re");
    if (!file) {
        if (errno == ENOENT)
            *missing = true;
        else
            file_failed(receiverPath, errno, failure);
    }
    return file;
}

void file_failed(const char* receiverPath, int error, FileFailure& failure) {
    pluginTrace("Error %s: %s", receiverPath, std::strerror(error));
    failure.set(receiverPath, error);
}
