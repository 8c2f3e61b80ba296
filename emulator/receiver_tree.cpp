#include "emulator/receiver_tree.h"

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
const char* const receiverFolders[] = {"/var/etc",
                                       "/var/bin",
                                       "/var/tuxbox/config/enigma",
                                       "/var/tuxbox/plugins",
                                       "/tmp",
                                       "/dev/dvb/card0",
                                       "/dev/fb",
                                       "/dev/tts",
                                       "/etc/init.d",
                                       "/proc/bus",
                                       "/.emu/snapshots"};
constexpr const char* hostConfig = "/var/tuxbox/config/enigma/config";
} // namespace

void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

int prepareRoot(const std::string& root, std::string& error) {
    for (const char* folder : receiverFolders)
        makeFolders(root + folder);
    std::string lockPath = root + "/.emu/lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        error = lockPath + ": " + std::strerror(errno);
        return -1;
    }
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
    std::snprintf(entry, sizeof entry, "webifport=%08x\n", port);
    kept << entry;
    // Replaced whole, so that a reader never sees a half-written file.
    std::string partial = path + ".new";
    std::ofstream out(partial, std::ios::trunc);
    out << kept.str();
    out.close();
    if (!out || std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace emulator
