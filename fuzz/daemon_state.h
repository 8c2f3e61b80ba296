#pragma once
// The daemon's process-wide state as every input finds it, so that an input's outcome does not
// depend on the inputs before it and nothing piles up from one input to the next.

namespace fuzzing {

// Settings back at their defaults (the strings and page-map entries of the previous input
// freed), and trace lines formatted at the most detailed level. The tracer has no sink in a
// harness: it keeps its few newest lines and drops the rest. Standard output is discarded.
void resetDaemonState();

} // namespace fuzzing
