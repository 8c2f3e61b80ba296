#pragma once
// The surface widgets draw on: the host's own picture of the screen, in screen coordinates,
// clipped to the part being redrawn. Only what changed is copied to the framebuffer afterwards.

#include "platform/host/geometry.h"
#include "platform/host/host_string.h"

#include <cstdint>

enum class TextSize { normal, title };

class eCanvas {
  public:
    eCanvas(uint8_t* pixels, int width, int height);
    void setClip(const eRect& area);
    const eRect& clip() const { return clipArea; }

    void fill(const eRect& area, uint8_t colour);
    void frame(const eRect& area, int thickness, uint8_t colour);
    void disc(int centreX, int centreY, int radius, uint8_t colour);
    // Text in box, centred vertically; align 0 left, 1 centred, 2 right, with inset pixels kept
    // free at the sides. Letters are smoothed when the skin has a ramp for the two colours.
    void text(const eRect& box, const eString& text, uint8_t foreground, uint8_t background,
              int align = 0, int inset = 0, TextSize size = TextSize::normal);
    // One pixel of coverage 0..255 in foreground over background.
    void blend(int x, int y, int coverage, uint8_t foreground, uint8_t background);

  private:
    uint8_t* pixels;
    int width, height;
    eRect clipArea;
};
