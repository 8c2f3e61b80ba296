#pragma once
// The daemon's trace, captured for a test.

#include "support/receiver_root.h"

#include <string>

namespace testing_support {

// The daemon's tracer at level 3 on the serial console of a temporary root.
class TraceCapture {
  public:
    TraceCapture();
    ~TraceCapture();
    std::string text() const { return root.serialConsole(); }
    int count(const std::string& line) const;
    const ReceiverRoot& receiverRoot() const { return root; }

  private:
    ReceiverRoot root;
};

} // namespace testing_support
