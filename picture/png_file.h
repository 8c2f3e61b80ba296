#pragma once
// PNG files of RGB pictures, the one writer of the project's pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

// An RGB picture of w x h pixels (w pixels a line) as PNG bytes; fast favours speed over size.
// False with a message in error.
bool encodePng(const std::vector<uint8_t>& rgb, int w, int h, bool fast, std::string& png,
               std::string& error);
// Writes the picture as a PNG file. It is written aside and renamed, so that a reader never meets
// half a picture. False with a message in error.
bool writePngFile(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h,
                  std::string& error);

} // namespace picture
