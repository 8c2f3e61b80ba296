#include "display/presentation_queue.h"

#include "config/settings.h"
#include "support/display_fixture.h"
#include "support/trace_capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

// A system time clock that runs with real time from a chosen start, in 90 kHz ticks.
std::atomic<uint64_t> clockStart{0};
std::chrono::steady_clock::time_point clockOrigin;
uint64_t runningClock() {
    auto elapsed = std::chrono::steady_clock::now() - clockOrigin;
    return clockStart +
           std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 9 / 100;
}
void startClock(uint64_t at) {
    clockOrigin = std::chrono::steady_clock::now();
    clockStart = at;
}
// The same clock as the 33-bit counter of a stream reads it: it wraps to 0 after 2^33 - 1.
constexpr uint64_t clockCycle = uint64_t{1} << 33;
uint64_t wrappingClock() {
    return runningClock() % clockCycle;
}
uint64_t fixedClock() {
    return clockStart;
}
uint64_t noClock() {
    return 0;
}

const Settings defaultOptions;

} // namespace

TEST(PresentationQueue, PoolLendsItsThirtyTwoRecordsThenTheHeapAndKeepsNoSurplus) {
    PresentationQueue queue(defaultOptions, noClock);
    std::vector<RenderMessage*> lent;
    for (int i = 0; i < 33; ++i)
        lent.push_back(queue.allocMessage());
    std::vector<RenderMessage*> pooled(lent.begin(), lent.begin() + 32);
    EXPECT_EQ(std::count(pooled.begin(), pooled.end(), lent[32]), 0);
    for (RenderMessage* message : lent)
        queue.releaseMessage(message); // the 33rd finds the pool full and is freed
    std::vector<RenderMessage*> again;
    for (int i = 0; i < 32; ++i)
        again.push_back(queue.allocMessage());
    std::sort(pooled.begin(), pooled.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, pooled);
    for (RenderMessage* message : again)
        queue.releaseMessage(message);
}

TEST(PresentationQueue, StampTimeKeepsThePacketsStampOrCountsTheDelayFromTheClock) {
    struct Case {
        uint64_t pts;
        int syncText;
        int delay;
        uint64_t clock;
        uint64_t expected;
    } cases[] = {
        {500000, 1, 0, 100000, 500000},    // the packet's own stamp
        {500000, 1, 2000, 100000, 500000}, // the delay is for packets without one
        {500000, 0, 0, 100000, 0},         // time stamps switched off: now
        {0, 1, 2000, 100000, 280000},      // 2 s after the clock
        {0, 1, 2000, 0, 0},                // no clock: now
        {0, 1, 0, 100000, 0},              // no stamp, no delay: now
    };
    Settings options;
    PresentationQueue queue(options, fixedClock);
    for (const Case& c : cases) {
        options.syncText = c.syncText;
        clockStart = c.clock;
        RenderMessage message{};
        message.pts = c.pts;
        message.delay = c.delay;
        queue.stampTime(message);
        EXPECT_EQ(message.pts, c.expected) << c.pts << " " << c.syncText << " " << c.delay;
    }
}

TEST(PresentationQueue, WaitEndsWhenTheClockReachesTheStampAtMost150MsEarly) {
    startClock(1'000'000);
    PresentationQueue queue(defaultOptions, runningClock);
    RenderMessage message{};
    message.pts = 1'000'000 + 45'000; // half a second ahead
    queue.waitForPts(message);
    EXPECT_GE(runningClock() + 13'500, message.pts);
}

TEST(PresentationQueue, WaitReturnsAtOnceForStampsNearPastOrTooFarAhead) {
    TraceCapture trace;
    startClock(9'000'000); // 100 s
    PresentationQueue queue(defaultOptions, runningClock);
    for (uint64_t pts : {uint64_t{0}, uint64_t{9'000'000 + 9'000}, uint64_t{8'000'000},
                         uint64_t{9'000'000 + 1'800'000}}) {
        RenderMessage message{};
        message.pts = pts;
        auto before = std::chrono::steady_clock::now();
        queue.waitForPts(message);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100)) << pts;
    }
    // 120 s against 100 s, in whole seconds.
    EXPECT_EQ(trace.count("rediculous high delay! showing now [78] [64]"), 1) << trace.text();
}

TEST(PresentationQueue, WaitCountsAcrossTheWrapOfTheClock) {
    struct Case {
        const char* what;
        uint64_t clock, pts;
        bool waits;       // until the stamp, at most 150 ms early; else it returns at once
        bool tooFarAhead; // traced as such
    } cases[] = {
        {"a stamp past the wrap is ahead of a clock before it", clockCycle - 27'000, 27'000, true,
         false},
        {"a stamp before the wrap is past once the clock wrapped", 9'000, clockCycle - 9'000, false,
         false},
        {"a stamp 20 s past the wrap is too far ahead", clockCycle - 9'000, 1'791'000, false, true},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        startClock(c.clock);
        PresentationQueue queue(defaultOptions, wrappingClock);
        RenderMessage message{};
        message.pts = c.pts;
        queue.waitForPts(message);
        // Signed distance from the stamp to the clock now, on the clock's circle.
        int64_t late =
            static_cast<int64_t>(((wrappingClock() - c.pts + clockCycle / 2) % clockCycle)) -
            static_cast<int64_t>(clockCycle / 2);
        int64_t waited = static_cast<int64_t>(runningClock() - c.clock);
        if (c.waits)
            EXPECT_GE(late, -13'500) << c.what;
        else
            EXPECT_LT(waited, 90'000) << c.what;
        EXPECT_EQ(trace.count("rediculous high delay!"), c.tooFarAhead ? 1 : 0) << c.what;
    }
}

// The broadcast's clock steps back while a row waits for its stamp: the row belongs to the old
// time line and is shown at once, not seconds late; a row posted after the step waits for its own
// stamp on the new one.
TEST(PresentationQueue, AStepBackOfTheClockShowsWhatWasQueuedAtOnceAndWhatFollowsOnTime) {
    using std::chrono::milliseconds;
    for (uint64_t seconds : {2, 5, 9}) {
        SCOPED_TRACE(testing::Message() << "clock back by " << seconds << " s");
        startClock(1'000'000);
        PresentationQueue queue(defaultOptions, runningClock);
        RenderMessage queued{};
        queued.pts = runningClock() + 90'000; // due in a second
        queue.stampTime(queued);
        std::thread delayThread([&] { queue.waitForPts(queued); });
        std::this_thread::sleep_for(milliseconds(300));
        clockStart -= seconds * 90'000;
        auto stepped = std::chrono::steady_clock::now();
        delayThread.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stepped, milliseconds(400));

        RenderMessage after{};
        after.pts = runningClock() + 45'000; // half a second on the new time line
        queue.stampTime(after);
        queue.waitForPts(after);
        EXPECT_GE(runningClock() + 13'500, after.pts);
    }
}

TEST(PresentationQueue, CloseEndsAWaitInProgress) {
    startClock(1'000'000);
    PresentationQueue queue(defaultOptions, runningClock);
    RenderMessage message{};
    message.pts = 1'000'000 + 810'000; // 9 s ahead
    std::thread closer([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.close();
    });
    auto before = std::chrono::steady_clock::now();
    queue.waitForPts(message);
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(PresentationQueue, CommandsTravelWholeAndInOrderThroughThePipe) {
    PresentationQueue queue(defaultOptions, noClock);
    std::vector<RenderMessage*> sent;
    for (int i = 0; i < 100; ++i) {
        sent.push_back(queue.allocMessage());
        ASSERT_TRUE(queue.send(sent.back()));
    }
    EXPECT_EQ(queue.commandsInFlight(), 100);
    for (RenderMessage* expected : sent) {
        ASSERT_EQ(queue.receive(), expected);
        queue.finished();
        queue.releaseMessage(expected);
    }
    EXPECT_EQ(queue.commandsInFlight(), 0);
    queue.close();
    EXPECT_EQ(queue.receive(), nullptr);
    RenderMessage* late = queue.allocMessage();
    EXPECT_FALSE(queue.send(late)); // the caller keeps it
    queue.releaseMessage(late);
}

// The termination closes the queue while another thread may still post (a fatal condition
// reported from the PMT watch thread): its record either goes through before the pipe's write end
// is closed, or stays with it. It never lands on a descriptor that a later open has been given
// the number of.
TEST(PresentationQueue, PostingWhileTheQueueClosesNeverWritesToAReusedDescriptor) {
    ReceiverRoot root;
    for (int round = 0; round < 20; ++round) {
        PresentationQueue queue(defaultOptions, noClock);
        std::thread delay([&queue] {
            while (RenderMessage* message = queue.receive()) {
                queue.finished();
                queue.releaseMessage(message);
            }
        });
        std::atomic<int> posted{0};
        std::thread poster([&] {
            for (;; ++posted) {
                RenderMessage* message = queue.allocMessage();
                message->type = DrawRowPinned;
                if (!queue.send(message)) {
                    queue.releaseMessage(message);
                    return;
                }
            }
        });
        waitUntil([&] { return posted > 100; });
        queue.close();
        std::string path = root.path("/tmp/reused");
        int reused = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        poster.join();
        delay.join();
        EXPECT_EQ(lseek(reused, 0, SEEK_END), 0) << "round " << round;
        close(reused);
    }
}

TEST(PresentationQueue, PlacementsAreFoundInQueueOrderAndBounded) {
    PresentationQueue queue(defaultOptions, noClock);
    auto placement = [&queue](int row, int column, int value) {
        RenderMessage* m = queue.allocMessage();
        m->type = PlaceG2Char;
        m->row = row;
        m->column = column;
        m->value = value;
        queue.appendPlacement(m);
    };
    placement(0, 5, 1);
    placement(0, 5, 2);
    placement(-1, 5, 3);
    RenderMessage* first = queue.takePlacement(0, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 1);
    queue.releaseMessage(first);
    RenderMessage* second = queue.takePlacement(0, 5);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->value, 2);
    queue.releaseMessage(second);
    EXPECT_EQ(queue.takePlacement(0, 5), nullptr);

    // Placements that never meet their cell do not pile up without end.
    for (int i = 0; i < PresentationQueue::maxPendingPlacements; ++i)
        placement(1, 7, 100 + i);
    EXPECT_EQ(queue.takePlacement(-1, 5), nullptr); // the oldest made room
    RenderMessage* oldestLeft = queue.takePlacement(1, 7);
    ASSERT_NE(oldestLeft, nullptr);
    EXPECT_EQ(oldestLeft->value, 100);
    queue.releaseMessage(oldestLeft);
}

TEST(PresentationQueue, DiscardedRowsOfAnEndedSessionAreNeverDrawn) {
    startClock(1'000'000);
    MemoryScreen memory(720, 576, fixedClock);
    memory.screen().setColour(-1);
    // Five seconds ahead of a clock that stands still: the delay thread waits for it.
    memory.postRow(DrawRowAtPts, 19,
                   "\x0b"
                   "Old channel\x0a",
                   0, clockStart + 5 * 90000);
    memory.postRow(DrawRowAtPts, 21,
                   "\x0b"
                   "Old channel\x0a",
                   0, clockStart + 6 * 90000);
    memory.screen().discardTimedCommands();
    EXPECT_EQ(memory.screen().commandsInFlight(), 0); // the wait ended at once
    EXPECT_TRUE(memory.blank());
    // What is posted afterwards is shown as usual.
    memory.postRow(DrawRowAtPts, 19,
                   "\x0b"
                   "New\x0a");
    std::vector<ScreenRow> rows = memory.rows();
    EXPECT_EQ(rows[19].text.find("New"), 1u) << rows[19].text;
    EXPECT_EQ(rows[21].text.find_first_not_of(' '), std::string::npos) << rows[21].text;
}
