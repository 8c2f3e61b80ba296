#include "control/signals.h"

#include "base/wakeup.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>

namespace {

bool wakeUpPending() {
    pollfd wait{wakeupDescriptor(), POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
}

} // namespace

// The main loop sleeps on the wake-up descriptor between passes: a taken request must not leave
// it readable, or every later wait ends at once and the loop spins.
TEST(SignalRequests, TakingTheRequestsEndsTheWakeUp) {
    installRuntimeHandlers(nullptr);
    ASSERT_NE(wakeupDescriptor(), -1);
    raise(SIGCHLD);
    raise(SIGUSR1);
    EXPECT_TRUE(wakeUpPending());
    EXPECT_EQ(takeSignalRequests(), static_cast<uint32_t>(RequestStatus | RequestReread));
    EXPECT_FALSE(wakeUpPending());
    EXPECT_EQ(takeSignalRequests(), 0u);
}
