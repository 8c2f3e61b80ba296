/*
 * Lists the receiver's folders and creates a folder path one level at a time.
 */
#include "platform/receiver_tree.h"

#include <sys/stat.h>

namespace platform {

const char* const receiverFolders[10] = {"/var/etc",
                                         "/var/bin",
                                         "/var/tuxbox/config/enigma",
                                         "/var/tuxbox/plugins",
                                         "/tmp",
                                         "/dev/dvb/card0",
                                         "/dev/fb",
                                         "/dev/tts",
                                         "/etc/init.d",
                                         "/proc/bus"};

void makeFolders(const std::string& path) {
    // mkdir is called for each prefix that ends before a slash, skipping the leading one, so
    // "/a/b/c" makes "/a", then "/a/b", then "/a/b/c". Every mkdir failure is ignored, including
    // one for a folder that already exists.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

} // namespace platform
