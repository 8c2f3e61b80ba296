// A trap linked into a test build of the daemon (quilp_text_fault_trap, the daemon's own main and
// library plus this file) that makes one of its worker threads fault for real, and leaves what
// follows to the daemon. QUILP_FAULT_TRAP chooses the thread and the moment:
//   delay   the "[DELAY]" thread draws the first subtitle row into screen memory that the trap
//           has made read-only, so it faults while it holds the screen lock; the memory is
//           writable again once the fault is being reported
//   delay-again  the same, but the memory stays read-only, so that the daemon's clearing of the
//           row on its way out faults a second time
//   decode  the "[DECODE]" thread faults while it waits for the teletext stream
//   font    the "[FONT]" thread faults while it waits to open its font file (a FIFO)
// The threads are told apart by the object each was started with; the link wraps pthread_create
// to learn it.

#include "display/font_loader.h"
#include "display/renderer.h"
#include "service/pmt_watch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

namespace {

struct StartedThread {
    pthread_t thread;
    void* argument;
};

std::mutex startedLock;
std::vector<StartedThread>& started = *new std::vector<StartedThread>;

constexpr int screenWidth = 720;
constexpr size_t screenBytes = screenWidth * 576;

// A page that no access may touch: writing to it is the fault.
volatile int* forbidden = nullptr;

void faultHere(int) {
    *forbidden = 1;
}

// The first thread started with an argument the test accepts, once there is one.
bool findThread(bool (*wanted)(void*), pthread_t& thread) {
    std::lock_guard<std::mutex> hold(startedLock);
    for (const StartedThread& s : started)
        if (wanted(s.argument)) {
            thread = s.thread;
            return true;
        }
    return false;
}

pthread_t waitForThread(bool (*wanted)(void*)) {
    pthread_t thread;
    while (!findThread(wanted, thread))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return thread;
}

// The daemon's threads other than a decoding session's are started with these objects.
bool isFontThread(void* argument) {
    return argument == &fontLoader;
}
bool isDecodingThread(void* argument) {
    Renderer* screen = renderer.load(); // the delay thread's, once published
    return screen && argument && argument != &fontLoader && argument != &pmtWatch &&
           argument != screen;
}

// The emulator's screen memory as the daemon mapped it, found by its file in the root; null
// until the daemon has mapped it.
uint8_t* daemonsScreen(const std::string& file) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[4096];
    uint8_t* base = nullptr;
    while (maps && !base && std::fgets(line, sizeof line, maps))
        if (std::strstr(line, file.c_str()))
            base = reinterpret_cast<uint8_t*>(std::strtoull(line, nullptr, 16));
    if (maps)
        std::fclose(maps);
    return base;
}

// Whether anything is drawn on these lines.
bool drawnOn(const uint8_t* screen, int top, int bottom) {
    for (int at = top * screenWidth; at < bottom * screenWidth; ++at)
        if (screen[at])
            return true;
    return false;
}

void waitUntil(bool (*condition)(const uint8_t*), const uint8_t* screen) {
    while (!condition(screen))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The daemon's mapping of the screen becomes read-only from line 410 down, under the subtitle
// rows and above the error row and the banner. The trap watches the screen through a mapping of
// its own, so that the two do not share an address.
void trapDelayThread(bool leaveReadOnly) {
    std::string file = std::string(std::getenv("QUILP_ROOT")) + "/.emu/framebuffer";
    uint8_t* screen;
    while (!(screen = daemonsScreen(file)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    void* view = mmap(nullptr, screenBytes, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return;
    const auto* watched = static_cast<const uint8_t*>(view);
    // Once the banner is on the picture, the start-up clear of the screen is long done.
    waitUntil([](const uint8_t* s) { return drawnOn(s, 70, 118); }, watched);
    long page = sysconf(_SC_PAGESIZE);
    uintptr_t from = (reinterpret_cast<uintptr_t>(screen) + 410 * screenWidth + page - 1) &
                     ~static_cast<uintptr_t>(page - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(screen) + screenBytes;
    mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ);
    if (leaveReadOnly)
        return; // clearing the subtitle row on the way out faults once more
    // Writable again once the error row shows that the fault is being reported.
    waitUntil([](const uint8_t* s) { return drawnOn(s, 139, 187); }, watched);
    mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE);
}

void trapThread(bool (*wanted)(void*)) {
    pthread_t thread = waitForThread(wanted);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // blocked in its wait by then
    pthread_kill(thread, SIGRTMIN + 2);
}

void* runTrap(void* kind) {
    std::string trap = static_cast<const char*>(kind);
    if (trap == "delay" || trap == "delay-again")
        trapDelayThread(trap == "delay-again");
    else if (trap == "decode")
        trapThread(isDecodingThread);
    else if (trap == "font")
        trapThread(isFontThread);
    return nullptr;
}

struct Trap {
    Trap() {
        const char* kind = std::getenv("QUILP_FAULT_TRAP");
        if (!kind)
            return;
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        forbidden = static_cast<volatile int*>(page);
        signal(SIGRTMIN + 2, faultHere);
        pthread_t thread;
        __real_pthread_create(&thread, nullptr, runTrap, const_cast<char*>(kind));
        pthread_detach(thread);
    }
} trap;

} // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*body)(void*), void* argument) {
    int result = __real_pthread_create(thread, attributes, body, argument);
    if (result == 0) {
        std::lock_guard<std::mutex> hold(startedLock);
        started.push_back({*thread, argument});
    }
    return result;
}
