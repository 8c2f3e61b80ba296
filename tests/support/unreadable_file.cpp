/*
 * Makes a receiver file unreadable through its mode, runs the step in a forked child and returns
 * the child's exit status. Root ignores modes, so as root the folders are opened to others and the
 * child becomes user 65534 before the step, which closes the root-owned 0600 file to it. Otherwise
 * mode 0 bars the test's own user.
 */
#include "support/unreadable_file.h"

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr uid_t nobody = 65534;

// Every folder from the root down to the file's own: others may pass, and write in the last.
void openFoldersToOthers(const ReceiverRoot& root, const std::string& receiverPath) {
    chmod(root.folder().c_str(), 0755);
    // Visits each prefix that ends before a slash, past the leading one: for
    // /var/etc/quilp_text.cfg these are /var and /var/etc, and /var/etc then becomes 0777.
    for (size_t slash = receiverPath.find('/', 1); slash != std::string::npos;
         slash = receiverPath.find('/', slash + 1))
        chmod(root.path(receiverPath.substr(0, slash)).c_str(), 0755);
    chmod(root.path(receiverPath.substr(0, receiverPath.rfind('/'))).c_str(), 0777);
}

} // namespace

int runWithUnreadableFile(const ReceiverRoot& root, const std::string& receiverPath,
                          const std::function<int()>& step) {
    std::string file = root.path(receiverPath);
    bool asRoot = geteuid() == 0;
    if (asRoot)
        openFoldersToOthers(root, receiverPath);
    chmod(file.c_str(), asRoot ? 0600 : 0);
    pid_t child = fork();
    if (child == 0) {
        // The group is changed first, since after setuid the child may no longer change it; on
        // failure the child exits with 125 and the step never runs.
        if (asRoot && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(125);
        _exit(step());
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(file.c_str(), 0644);
    // Only the low 8 bits of the step's result survive in the exit status, so a result of 256
    // comes back as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testing_support
