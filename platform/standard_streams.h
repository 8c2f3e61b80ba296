#pragma once
// A standard stream that the caller closed ("program <&-") is the lowest free descriptor: the
// next file, pipe or socket the program opens would take its number, and the program would read
// that as its input or write its output into it. Programs check the streams they need before
// they open anything, and hold the others with /dev/null.

namespace platform {

bool standardStreamOpen(int fd);
// Opens /dev/null on each closed standard stream; false when that fails.
bool holdClosedStandardStreams();

} // namespace platform
