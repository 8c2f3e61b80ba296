#include "platform/demux.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Made before the seam's own static objects (this file is linked ahead of the library), and so
// destroyed after them: it keeps the process in its exit long enough for another thread to use
// the seam meanwhile.
struct SlowExit {
    std::atomic<bool> armed{false};
    ~SlowExit() {
        if (armed)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
} slowExit;

} // namespace

// The PMT watch thread is never ended: it may still open, use and close demultiplexer handles
// while the process exits and its static objects are destroyed. The exiting child is forked, not
// started again: under a processor emulator it could not be.
TEST(DemuxSeam, HandlesStayUsableWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            int device = platform::demuxOpen("/dev/null", O_RDWR); // a character device
            std::atomic<bool> running{false};
            std::thread([device, &running] {
                for (;;) {
                    platform::demuxIoctl(device, 0, nullptr);
                    platform::demuxClose(platform::demuxOpen("/dev/null", O_RDWR));
                    running = true;
                }
            }).detach();
            while (!running)
                std::this_thread::yield();
            slowExit.armed = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
