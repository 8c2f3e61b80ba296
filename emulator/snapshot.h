#pragma once
// PNG pictures of what a viewer sees: the on-screen display, through its palette and its
// transparency, over the picture of the channel (a test card stands in for the video) or over a
// plain grey that lets every colour of the display stand out.

#include <cstdint>
#include <string>

namespace emulator {

enum class Backdrop { TestCard, NeutralGrey };

// Writes the 720 x 576 screen as an RGB PNG; false with a message in error.
bool writeSnapshot(const std::string& path, const uint8_t* screen, std::string& error,
                   Backdrop backdrop = Backdrop::TestCard);

} // namespace emulator
