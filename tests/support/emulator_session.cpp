/*
 * Runs quilp_emu as a child of a ReceiverRoot and talks to it. Commands go over a Unix control
 * socket and are answered one line at a time. Events are read from the emulator's standard output,
 * and the screen is a shared mapping of its framebuffer file. The constructor must see the " ready
 * root " event before the port, the live port and the mapping are set up. The destructor sends
 * "quit" only when that succeeded.
 */
#include "support/emulator_session.h"

#include "platform/demux.h"
#include "platform/dvb_api.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

namespace {

// One byte per pixel, so this is 720 * 576 bytes.
constexpr size_t screenBytes = EmulatorSession::screenWidth * EmulatorSession::screenHeight;

void setReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
    // The timeout is split into seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
    timeval limit{static_cast<time_t>(timeout.count() / 1000),
                  static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// Sends bytes to 127.0.0.1:port and returns the answer until the server closes, the answer holds
// until (when given), or the timeout passes.
std::string exchange(int port, const std::string& bytes, const std::string& until,
                     std::chrono::milliseconds timeout) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // Nothing is read unless the connection was made and the whole request went out in one send.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        auto limit = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        ssize_t n = 1;
        // The loop stops on close or error (n <= 0), once until appears in the reply, or at the
        // deadline below.
        while (n > 0 && (until.empty() || reply.find(until) == std::string::npos)) {
            // The remaining time is recomputed on each pass, so the whole exchange, not each recv,
            // is bounded by timeout.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            setReceiveTimeout(fd, left);
            if ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<size_t>(n));
        }
    }
    if (fd >= 0)
        close(fd);
    return reply;
}

} // namespace

EmulatorSession::EmulatorSession(ReceiverRoot& receiverRoot, Options options) : root(receiverRoot) {
    std::vector<std::string> arguments{"--root", root.folder()};
    // With no channels given, the French recording is played.
    if (options.channels.empty())
        options.channels.push_back(dataPath("fr-teletext-889.ts"));
    for (const std::string& channel : options.channels) {
        arguments.push_back("--channel");
        arguments.push_back(channel);
    }
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    if (!options.command.empty()) {
        // The emulator would find the daemon beside itself; the test names the one it means.
        if (options.command[0] == "quilp_text")
            options.command[0] = programPath("quilp_text");
        arguments.push_back("--");
        arguments.insert(arguments.end(), options.command.begin(), options.command.end());
    }
    // Setting QUILP_ROOT in the test process lets the platform seams used by stc() reach this
    // emulator's devices.
    setenv("QUILP_ROOT", root.folder().c_str(), 1);
    emulator = &root.start("quilp_emu", arguments);
    ready = waitForEvent(" ready root ");
    if (!ready)
        return;
    std::string line = eventLines(" ready root ").front();
    // The web port is the last space-separated field of the ready line.
    port = std::atoi(line.c_str() + line.rfind(' ') + 1);
    std::vector<std::string> livePage = eventLines(" live page http://127.0.0.1:");
    if (!livePage.empty())
        live = std::atoi(livePage.front().c_str() + livePage.front().rfind(':') + 1);
    int memory = open((root.folder() + "/.emu/framebuffer").c_str(), O_RDWR | O_CLOEXEC);
    void* base = memory < 0
                     ? MAP_FAILED
                     : mmap(nullptr, screenBytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (memory >= 0)
        close(memory);
    pixels = base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
    // A session whose framebuffer could not be mapped counts as not started.
    ready = pixels != nullptr;
}

EmulatorSession::~EmulatorSession() {
    // Quit is sent only to an emulator that started and still runs, so the destructor does not
    // wait on one that is gone.
    if (ready && emulator->running()) {
        command("quit", std::chrono::seconds(2));
        emulator->waitExit(std::chrono::seconds(5));
    }
    if (pixels)
        munmap(pixels, screenBytes);
}

int EmulatorSession::sendCommand(const std::string& text) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = root.folder() + "/.emu/control";
    // The length limit leaves the last byte of the zero-initialised address as the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return -1;
    }
    // The caller owns the returned descriptor and must close it.
    return fd;
}

std::string EmulatorSession::command(const std::string& line, std::chrono::milliseconds timeout) {
    // Only the first answer line is awaited, and an empty string stands for no answer.
    std::vector<std::string> answers = commandLines(line + "\n", 1, timeout);
    return answers.empty() ? "" : answers[0];
}

std::vector<std::string> EmulatorSession::commandLines(const std::string& text, size_t lines,
                                                       std::chrono::milliseconds timeout) {
    std::vector<std::string> answers;
    int fd = sendCommand(text);
    if (fd < 0)
        return answers;
    setReceiveTimeout(fd, timeout);
    std::string answer;
    char c;
    // Bytes are read one at a time so that nothing past the wanted lines is taken. A final line
    // without '\n' is dropped, and the timeout ends the loop through recv failing.
    while (answers.size() < lines && recv(fd, &c, 1, 0) == 1) {
        if (c != '\n') {
            answer += c;
            continue;
        }
        answers.push_back(answer);
        answer.clear();
    }
    close(fd);
    // Too few answers from an emulator that has exited become a test failure carrying its standard
    // error.
    if (answers.size() < lines && !emulator->running())
        ADD_FAILURE() << "quilp_emu has ended (status " << emulator->waitExit(0ms)
                      << "); its standard error:\n"
                      << emulator->standardError();
    return answers;
}

bool EmulatorSession::commandEndingTheEmulator(const std::string& line) {
    int fd = sendCommand(line + "\n");
    if (fd < 0)
        return false;
    // The connection is closed at once, without reading anything back.
    close(fd);
    return true;
}

std::string EmulatorSession::events() const {
    return emulator->standardOutput();
}

bool EmulatorSession::waitForEvent(const std::string& text,
                                   std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return events().find(text) != std::string::npos; }, timeout);
}

std::vector<std::string> EmulatorSession::eventLines(const std::string& text) const {
    // The log is reread in full on each call.
    std::istringstream in(events());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

uint64_t EmulatorSession::clockOf(const std::string& eventLine) {
    size_t at = eventLine.find(" stc=");
    // The 5 skips " stc=". A line without that field gives 0.
    return at == std::string::npos ? 0 : std::strtoull(eventLine.c_str() + at + 5, nullptr, 10);
}

int64_t EmulatorSession::ticksAfter(uint64_t a, uint64_t b) {
    constexpr uint64_t cycle = uint64_t{1} << 33;
    // Unsigned wraparound keeps a - b correct modulo 2^33, and the half-cycle shift centres the
    // result. With a = 5 and b = 2^33 - 5, the result is 10.
    return static_cast<int64_t>((a - b + cycle / 2) % cycle) - static_cast<int64_t>(cycle / 2);
}

uint64_t EmulatorSession::stc() const {
    // The clock is read through the demux seam, which QUILP_ROOT points at the emulator.
    int fd = platform::demuxOpen(dvb::demuxPath, O_RDWR);
    if (fd < 0)
        return 0;
    dvb::Stc clock{};
    int result = platform::demuxIoctl(fd, dvb::v3::getStc, &clock);
    platform::demuxClose(fd);
    return result == 0 ? clock.stc : 0;
}

std::string EmulatorSession::snapshot(const std::string& name) {
    if (command("snapshot " + name) != "ok")
        return "";
    std::vector<std::string> lines = eventLines("/" + name + ".png");
    // The path follows " snapshot " (10 characters) on the last event line that names this file.
    return lines.empty() ? "" : lines.back().substr(lines.back().find(" snapshot ") + 10);
}

std::string EmulatorSession::hostDump() {
    // Each dump gets a new numbered name, so its event line cannot be confused with an earlier
    // one.
    std::string name = "host-dump-" + std::to_string(++dumps);
    if (command("dump " + name) != "ok")
        return "";
    std::vector<std::string> lines = eventLines("/" + name + ".txt");
    // The path follows " dump " (6 characters), and the file's contents are returned, not its
    // path.
    return lines.empty() ? "" : readWholeFile(lines.back().substr(lines.back().find(" dump ") + 6));
}

std::string EmulatorSession::webRequest(const std::string& bytes) const {
    // With no until text, reading goes on until the server closes or 5 s pass.
    return exchange(port, bytes, "", std::chrono::seconds(5));
}

std::string EmulatorSession::liveRequest(const std::string& bytes, const std::string& until,
                                         std::chrono::milliseconds timeout) const {
    return exchange(live, bytes, until, timeout);
}

} // namespace testing_support
