/*
 * Prepares a root folder for the emulator, creating its folders and taking an exclusive lock on
 * ".emu/lock", and rewrites the GUI host's configuration with the port of its web interface.
 */
#include "emulator/receiver_tree.h"

#include "platform/receiver_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emulator {

namespace {
constexpr const char* hostConfig = "/var/tuxbox/config/enigma/config";
} // namespace

int prepareRoot(const std::string& root, std::string& error) {
    for (const char* folder : platform::receiverFolders)
        makeFolders(root + folder);
    makeFolders(root + "/.emu/snapshots");
    std::string lockPath = root + "/.emu/lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        error = lockPath + ": " + std::strerror(errno);
        return -1;
    }
    // LOCK_NB fails at once when another process holds the lock; the lock lasts as long as the
    // returned descriptor stays open.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        error = "another emulator serves the root " + root;
        close(lock);
        return -1;
    }
    return lock;
}

bool writeWebPort(const std::string& root, int port, std::string& error) {
    std::string path = root + hostConfig;
    std::ifstream in(path);
    std::ostringstream kept;
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 10, "webifport=") != 0)
            kept << line << '\n';
    char entry[32];
    // The port 8080, for example, is written "webifport=00001f90".
    std::snprintf(entry, sizeof entry, "webifport=%08x\n", port);
    kept << entry;
    // Replaced whole, so that a reader never sees a half-written file.
    std::string partial = path + ".new";
    std::ofstream out(partial, std::ios::trunc);
    out << kept.str();
    out.close();
    // rename swaps the new file in by name in one step.
    if (!out || std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace emulator
