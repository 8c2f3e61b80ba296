#pragma once
// PNG pictures of what a viewer sees: the on-screen display, through its palette and its
// transparency, over the picture of the channel (a test card stands in for the video).

#include <cstdint>
#include <string>

namespace emulator {

// Writes the 720 x 576 screen as an RGB PNG; false with a message in error.
bool writeSnapshot(const std::string& path, const uint8_t* screen, std::string& error);

} // namespace emulator
