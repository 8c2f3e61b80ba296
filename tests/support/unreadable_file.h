#pragma once
// A receiver file that exists but that the code under test cannot open, the way it happens on a
// receiver: the file belongs to another user. Works as root too, where permissions do not stop
// the process itself: the step then runs in a child that has become another user.

#include "support/receiver_root.h"

#include <functional>
#include <string>

namespace testing_support {

// Runs step in a child process for which the existing receiver file cannot be opened, although
// its folder can be written (so a rewrite could replace it). Returns the step's result, or -1
// when the child did not end normally. The file's mode is back to 0644 afterwards.
int runWithUnreadableFile(const ReceiverRoot& root, const std::string& receiverPath,
                          const std::function<int()>& step);

} // namespace testing_support
