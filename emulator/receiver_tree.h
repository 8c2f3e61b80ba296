#pragma once
// The receiver's file tree in the root folder, the emulator's own corner of it (".emu"), and the
// GUI host's configuration file with the port of its web interface.

#include "platform/receiver_tree.h"

#include <string>

namespace emulator {

using platform::makeFolders;

// Creates the folders that are missing and takes the root's lock, so that two emulators never
// serve one root; the lock is the returned descriptor (-1 with a message in error).
int prepareRoot(const std::string& root, std::string& error);

// Sets the "webifport=" line (hexadecimal, eight digits) of the GUI host's configuration,
// keeping its other lines.
bool writeWebPort(const std::string& root, int port, std::string& error);

} // namespace emulator
