#pragma once
// The GUI host's palette (defined with the host's skin), and the colours of the host menus the
// emulator paints itself.

#include "platform/host/core/palette.h"

#include <cstdint>

namespace emulator {

using host::Colour;
using host::hostPalette;

// Palette indices of the host's windows.
constexpr uint8_t menuBorder = host::frameGrey;
constexpr uint8_t menuBody = host::windowBody;
constexpr uint8_t menuTitle = host::titleBlue;
constexpr uint8_t menuSelection = host::highlight;
constexpr uint8_t menuText = host::white;

} // namespace emulator
