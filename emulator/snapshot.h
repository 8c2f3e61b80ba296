#pragma once
// PNG pictures of what a viewer sees: the on-screen display, through its palette and its
// transparency, over the picture of the channel (a test card stands in for the video) or over a
// plain grey that lets every colour of the display stand out. The snapshots and the live page's
// frames are made alike.

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

enum class Backdrop { TestCard, NeutralGrey };

// The screen's area at x, y of w x h pixels as a viewer sees it: RGB, w pixels a line.
std::vector<uint8_t> composeScreen(const uint8_t* screen, int x, int y, int w, int h,
                                   Backdrop backdrop = Backdrop::TestCard);
// An RGB picture of w x h pixels as PNG bytes; fast favours speed over size. False with a
// message in error.
bool encodePng(const std::vector<uint8_t>& rgb, int w, int h, bool fast, std::string& png,
               std::string& error);
// Writes the 720 x 576 screen as an RGB PNG; false with a message in error.
bool writeSnapshot(const std::string& path, const uint8_t* screen, std::string& error,
                   Backdrop backdrop = Backdrop::TestCard);

} // namespace emulator
