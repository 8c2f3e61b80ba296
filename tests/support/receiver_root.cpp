/*
 * Gives each test a private receiver file tree under the build folder and starts programs in it.
 * Each Process has its output sent to files and leads its own process group. ReceiverRoot owns
 * every Process it starts, so the references it returns last as long as the root does. On
 * destruction it kills those groups and the daemon named in the pid file, reaps the children and
 * removes the tree.
 */
#include "support/receiver_root.h"

#include "platform/receiver_tree.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace {

void removeTree(const std::string& path) {
    // The path is wrapped in single quotes for the shell.
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
}

} // namespace

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is polled every 10 ms and checked once more at the deadline, so one that
    // becomes true just then still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string programPath(const std::string& name) {
    const char* daemon = std::getenv("QUILP_TEST_DAEMON");
    // A non-empty QUILP_TEST_DAEMON replaces only the daemon's path.
    if (name == "quilp_text" && daemon && *daemon)
        return daemon;
    return std::string(QUILP_BIN_DIR) + "/" + name;
}

std::string testPluginPath(const std::string& name) {
    return std::string(QUILP_TEST_PLUGIN_DIR) + "/" + name;
}

std::string dataPath(const std::string& name) {
    return std::string(QUILP_DATA_DIR) + "/" + name;
}

int Process::waitExit(std::chrono::milliseconds timeout) {
    bool ended = waitUntil(
        [this] {
            if (reaped)
                return true;
            // Once reaped, the process is never waited on again, and its status is kept for later
            // calls.
            if (waitpid(processId, &status, WNOHANG) == processId)
                reaped = true;
            return reaped;
        },
        timeout);
    // The result is -1 on timeout or when the process did not exit normally, for example when a
    // signal killed it.
    if (!ended || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool Process::running() {
    if (reaped)
        return false;
    if (waitpid(processId, &status, WNOHANG) == processId)
        reaped = true;
    return !reaped;
}

std::string Process::standardOutput() const {
    return readWholeFile(outputPath);
}
std::string Process::standardError() const {
    return readWholeFile(errorPath);
}
void Process::signal(int signalNumber) const {
    kill(processId, signalNumber);
}

ReceiverRoot::ReceiverRoot() {
    // Roots live in the build tree, never in the machine's own /tmp.
    std::string base = std::string(QUILP_BIN_DIR) + "/../test-roots";
    platform::makeFolders(base);
    std::string pattern = base + "/rootXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    char resolved[PATH_MAX];
    // If realpath fails, the unresolved name is used.
    root = realpath(buffer.data(), resolved) ? resolved : buffer.data();
    for (const char* folder : platform::receiverFolders)
        platform::makeFolders(root + folder);
}

ReceiverRoot::~ReceiverRoot() {
    // Each process leads its own group; the daemon's background child stays in it.
    for (Process* p : processes)
        kill(-p->processId, SIGKILL);
    if (pid_t daemon = daemonPid())
        kill(daemon, SIGKILL);
    for (Process* p : processes) {
        // This blocking wait reaps each child that running or waitExit has not already reaped.
        if (!p->reaped)
            waitpid(p->processId, &p->status, 0);
        delete p;
    }
    removeTree(root);
}

std::string ReceiverRoot::path(const std::string& receiverPath) const {
    return root + receiverPath;
}

void ReceiverRoot::writeFile(const std::string& receiverPath, const std::string& content) const {
    std::string target = path(receiverPath);
    // Parent folders are created first, so a file can be written anywhere in the tree.
    platform::makeFolders(target.substr(0, target.rfind('/')));
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReceiverRoot::readFile(const std::string& receiverPath) const {
    return readWholeFile(path(receiverPath));
}

bool ReceiverRoot::exists(const std::string& receiverPath) const {
    return access(path(receiverPath).c_str(), F_OK) == 0;
}

bool ReceiverRoot::waitForFile(const std::string& receiverPath,
                               std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return exists(receiverPath); }, timeout);
}

bool ReceiverRoot::waitForText(const std::string& receiverPath, const std::string& text,
                               std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return readFile(receiverPath).find(text) != std::string::npos; },
                     timeout);
}

pid_t ReceiverRoot::daemonPid() const {
    int pid = 0, stamp = 0;
    std::string text = readFile("/tmp/quilp_text.pid");
    // The result is 0 when the pid file is missing or does not match "Pid: %d Time: %d".
    if (std::sscanf(text.c_str(), "Pid: %d Time: %d", &pid, &stamp) != 2)
        return 0;
    return pid;
}

Process& ReceiverRoot::start(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extraEnvironment) {
    auto* process = new Process;
    // The serial number keeps each process's output files apart.
    int number = serial++;
    process->outputPath = root + "/.stdout." + std::to_string(number);
    process->errorPath = root + "/.stderr." + std::to_string(number);

    std::vector<std::string> argumentText{program};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentText{"QUILP_ROOT=" + root};
    environmentText.insert(environmentText.end(), extraEnvironment.begin(), extraEnvironment.end());

    pid_t child = fork();
    if (child == 0) {
        // Both child and parent call setpgid, so the group exists whichever of them runs first.
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int out = open(process->outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(process->errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // These variables are added to the inherited environment, and the strings stay alive until
        // execv.
        for (const std::string& variable : environmentText)
            putenv(const_cast<char*>(variable.c_str()));
        std::vector<char*> argv;
        for (std::string& a : argumentText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A name without '/' is resolved through programPath.
        std::string executable =
            program.find('/') == std::string::npos ? programPath(program) : program;
        execv(executable.c_str(), argv.data());
        // 127 is the exit status when the program could not be executed.
        _exit(127);
    }
    setpgid(child, child);
    process->processId = child;
    processes.push_back(process);
    return *process;
}

Process& ReceiverRoot::startFromBootScript(const std::string& program,
                                           const std::vector<std::string>& arguments) {
    // The program path is double-quoted and each argument single-quoted, and the script exits with
    // the program's status.
    std::string script = "#!/bin/sh\n\"" + programPath(program) + "\"";
    for (const std::string& a : arguments)
        script += " '" + a + "'";
    script += "\nexit $?\n";
    writeFile("/etc/init.d/rcS", script);
    // The script is run by /bin/sh, so the returned Process is the shell's.
    return start("/bin/sh", {path("/etc/init.d/rcS")});
}

} // namespace testing_support
