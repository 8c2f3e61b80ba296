#include "platform/demux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

// The PMT watch thread is never ended: it may still open, use and close demultiplexer handles
// while the process exits and its static objects are destroyed.
TEST(DemuxSeam, HandlesStayUsableWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int known =
                platform::demuxOpen("/dev/null", O_RDWR); // a character device: the kernel's
            std::thread([known] {
                for (;;) {
                    platform::demuxIoctl(-1, 0, nullptr);
                    platform::demuxClose(platform::demuxOpen("/dev/null", O_RDWR));
                    (void)known;
                }
            }).detach();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
