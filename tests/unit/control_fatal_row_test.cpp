#include "control/fatal_row.h"

#include "config/settings.h"
#include "control/timer_list.h"
#include "display/screen_rows.h"
#include "support/display_fixture.h"
#include "support/screen_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// The fatal row is drawn through the daemon's renderer, whoever reports the condition: the
// memory screen stands in for it while a test runs.
class DaemonScreen : public MemoryScreen {
  public:
    DaemonScreen() { renderer = &screen(); }
    ~DaemonScreen() { renderer = nullptr; }
};

std::string fatalRowText(MemoryScreen& screen) {
    screen.settle();
    return trimmed(screen.rows()[fatalRow].text);
}

} // namespace

// The row a fatal condition shows: not at all with "showfatal" off, else for twenty seconds of
// the daemon's clock.
TEST(FatalRow, ShowsTheConditionForTwentySecondsUnlessSwitchedOff) {
    DaemonScreen screen;
    FatalDisplay display = fatalRowDisplay();
    settings.showFatal = 0;
    display.show(FatalSpaceProblem);
    EXPECT_TRUE(screen.blank());

    settings.showFatal = 1;
    display.show(FatalSpaceProblem);
    EXPECT_EQ(fatalRowText(screen), "SUB ERR: Space problem");
    EXPECT_TRUE(screen.rows()[fatalRow].doubleHeight);
    for (int second = 1; second < 20; ++second)
        timerList.countDown();
    EXPECT_EQ(fatalRowText(screen), "SUB ERR: Space problem");
    timerList.countDown();
    EXPECT_EQ(fatalRowText(screen), "");
    alarm(0); // the clock the timer started is the daemon's, not this test's
}

// On the way out after a fault the row is drawn at once, past the delay thread.
TEST(FatalRow, AfterAFaultIsDrawnAtOnce) {
    DaemonScreen screen;
    fatalRowDisplay().showAfterFault(FatalCoreDump);
    EXPECT_EQ(trimmed(screen.rows()[fatalRow].text), "SUB ERR: Core dump");
}
