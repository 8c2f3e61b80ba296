#pragma once
// Text that came from outside (a control-socket line, a request to a server) as it may stand in
// the event log or an answer line: one line of printable ASCII, whatever bytes were sent. Other
// bytes are written \xNN, a backslash \\, and text beyond limit bytes is cut, saying how long it
// was, so that a careless or hostile client can neither forge log lines nor flood the log.

#include <cstddef>
#include <string>

namespace emulator {

constexpr size_t printableLimit = 300;

std::string printable(const std::string& text, size_t limit = printableLimit);

} // namespace emulator
