/*
 * Creates a fresh /dev/shm directory holding the given receiver folders, exports it as QUILP_ROOT,
 * and removes the whole tree on destruction.
 */
#include "temporary_root.h"

#include <cstdlib>

namespace fuzzing {

TemporaryRoot::TemporaryRoot(std::initializer_list<const char*> folders) {
    // mkdtemp fills in the XXXXXX in place, hence a writable array.
    char name[] = "/dev/shm/quilp-fuzz-root-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    folder = name;
    for (const char* receiverFolder : folders)
        std::filesystem::create_directories(*this / receiverFolder);
    setenv("QUILP_ROOT", folder.c_str(), 1);
}

TemporaryRoot::~TemporaryRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace fuzzing
