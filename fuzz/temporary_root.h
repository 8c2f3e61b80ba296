#pragma once
// A receiver root (QUILP_ROOT) of the harness's own, in memory-backed storage, for parsers that
// reach their files by receiver paths; removed when the harness ends.

#include <filesystem>
#include <initializer_list>

namespace fuzzing {

class TemporaryRoot {
  public:
    // Creates the root with these receiver folders in it and makes it the process's root.
    explicit TemporaryRoot(std::initializer_list<const char*> folders);
    ~TemporaryRoot();
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;

    // The host path of a receiver path ("/var/etc/...").
    std::filesystem::path operator/(const char* receiverPath) const {
        return folder.string() + receiverPath;
    }

  private:
    std::filesystem::path folder;
};

} // namespace fuzzing
