#pragma once
// The folders of a receiver's file tree that the daemon and the settings plug-in use, for
// building such a tree in a root folder (the emulator, the tests).

#include <string>

namespace platform {

extern const char* const receiverFolders[10];

// Creates a folder and the folders above it; existing ones are fine.
void makeFolders(const std::string& path);

} // namespace platform
