#pragma once
// The host's lettering: a TrueType font through FreeType when one is loaded, else the
// receiver's built-in teletext font, whose accented letters are built from a letter and a mark.

#include "platform/host/core/canvas.h"

#include <cstdint>
#include <string>

namespace host {

// Loads the font file; "" or a file that does not load leaves the built-in lettering (false with
// the reason in error for a file that does not load).
bool loadFont(const std::string& path, std::string& error);
bool usingBuiltInFont();

// The letters of a text: UTF-8, with any byte outside a valid sequence taken as Latin-1.
std::u32string decodeText(const std::string& text);

int textWidth(const eString& text, TextSize size);
// Draws the text with its baseline placed so that the letters stand centred in a line of
// lineHeight pixels starting at top.
void drawText(eCanvas& canvas, int x, int top, int lineHeight, const eString& text,
              uint8_t foreground, uint8_t background, TextSize size);

} // namespace host
