#pragma once
// Pictures of what a viewer sees: the on-screen display, through the GUI host's palette and its
// transparency, over the picture of the channel (a test card stands in for the video) or over a
// plain grey that lets every colour of the display stand out. The emulator's snapshots and live
// frames and quilp_ttx's pictures are made alike.

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

// The on-screen display: one byte a pixel, an index into the GUI host's palette.
constexpr int screenWidth = 720;
constexpr int screenHeight = 576;

enum class Backdrop { TestCard, NeutralGrey };

// The screen's area at x, y of w x h pixels as a viewer sees it: RGB, w pixels a line.
std::vector<uint8_t> composeScreen(const uint8_t* screen, int x, int y, int w, int h,
                                   Backdrop backdrop = Backdrop::TestCard);
// Writes the whole screen as an RGB PNG; false with a message in error.
bool writeScreenPicture(const std::string& path, const uint8_t* screen, std::string& error,
                        Backdrop backdrop = Backdrop::TestCard);

} // namespace picture
