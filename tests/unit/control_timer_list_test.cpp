/*
 * Drives TimerList by hand, calling onAlarm or countDown once per simulated second and recording
 * each callback with that tick. It also checks formatDuration at the boundary of each of its
 * ranges.
 */
#include "control/format_duration.h"
#include "control/timer_list.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::pair<int, int>> fired; // (tick, argument)
int currentTick = 0;

void remember(int argument) {
    fired.emplace_back(currentTick, argument);
}

} // namespace

TEST(TimerList, TimersFireInOrderOfTheirSecondsAndTheClockStopsAfterTheLast) {
    TimerList list;
    fired.clear();
    list.addTimer(12, remember, 1);
    list.addTimer(20, remember, 2);
    EXPECT_TRUE(list.isArmed());
    // Over twenty-one ticks the 12-second timer fires on tick 12, the 20-second one on tick 20,
    // and tick 21 finds the list empty.
    for (currentTick = 1; currentTick <= 21; ++currentTick)
        list.onAlarm();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(12, 1));
    EXPECT_EQ(fired[1], std::make_pair(20, 2));
    // The tick after the last timer fired finds the list empty and stops the clock.
    EXPECT_FALSE(list.isArmed());
    // Cancels any pending alarm and ignores SIGALRM, whose default action would end the test
    // program.
    alarm(0);
    signal(SIGALRM, SIG_IGN);
}

TEST(TimerList, ACallbackMayAddATimerOfItsOwn) {
    // Static because the callback lambda has no captures but still must reach the list.
    static TimerList* list;
    TimerList local;
    list = &local;
    fired.clear();
    local.addTimer(
        1, [](int) { list->addTimer(2, remember, 7); }, 0);
    for (currentTick = 1; currentTick <= 3; ++currentTick)
        local.countDown();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], std::make_pair(3, 7));
    alarm(0);
    signal(SIGALRM, SIG_IGN);
}

TEST(FormatDuration, EachRangeAndItsBoundary) {
    struct Case {
        int age;
        const char* text;
    } cases[] = {{0, "0 s"},           {119, "119 s"},        {120, "2:00 m"},
                 {3599, "59:59 m"},    {3600, "1:00 h"},      {107999, "29:59 h"},
                 {108000, "1.2 days"}, {1000000, "11.5 days"}};
    // Days are cut, not rounded, to one decimal: 1000000 s is 11.57 days, shown as 11.5.
    for (const Case& c : cases)
        EXPECT_STREQ(formatDuration(1000, 1000 + c.age), c.text) << c.age;
    // A channel never started counts from time 0: a number of days.
    EXPECT_NE(std::string(formatDuration(0, 1'700'000'000)).find("days"), std::string::npos);
}
