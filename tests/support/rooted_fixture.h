#pragma once
// A test whose process works inside a temporary receiver root: QUILP_ROOT points there for the
// test's length, so every receiver path the code under test opens lands in the root.

#include "support/receiver_root.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace testing_support {

class RootedFixture : public ::testing::Test {
  protected:
    void SetUp() override { setenv("QUILP_ROOT", root.folder().c_str(), 1); }
    void TearDown() override { unsetenv("QUILP_ROOT"); }

    ReceiverRoot root;
};

} // namespace testing_support
