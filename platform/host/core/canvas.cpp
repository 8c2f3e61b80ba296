/*
 * A drawing surface over a caller's buffer of width × height bytes, one colour index per pixel, in
 * rows. Every drawing call ends in fill or blend, and both keep to clipArea, which setClip holds
 * within the buffer. text narrows the clip to its box for one call and then restores it.
 */
#include "platform/host/core/canvas.h"

#include "platform/host/core/font.h"
#include "platform/host/core/geometry_ops.h"
#include "platform/host/core/palette.h"

#include <cstring>

eCanvas::eCanvas(uint8_t* memory, int w, int h)
    : pixels(memory), width(w), height(h), clipArea(ePoint(0, 0), eSize(w, h)) {}

void eCanvas::setClip(const eRect& area) {
    clipArea = host::intersection(area, eRect(ePoint(0, 0), eSize(width, height)));
}

void eCanvas::fill(const eRect& area, uint8_t colour) {
    eRect r = host::intersection(area, clipArea);
    // The row starting at y lies at y × width + left. The cast to size_t comes before the
    // multiply, and when the clipped rectangle has no height the loop never runs.
    for (int y = r.top(); y < r.bottom(); ++y)
        std::memset(pixels + static_cast<size_t>(y) * width + r.left(), colour,
                    static_cast<size_t>(r.width()));
}

void eCanvas::frame(const eRect& area, int thickness, uint8_t colour) {
    int l = area.left(), t = area.top(), w = area.width(), h = area.height();
    // Four bands inside the outline make the frame: top, bottom, left and right. The corners are
    // filled twice.
    fill(eRect(ePoint(l, t), eSize(w, thickness)), colour);
    fill(eRect(ePoint(l, t + h - thickness), eSize(w, thickness)), colour);
    fill(eRect(ePoint(l, t), eSize(thickness, h)), colour);
    fill(eRect(ePoint(l + w - thickness, t), eSize(thickness, h)), colour);
}

void eCanvas::disc(int cx, int cy, int radius, uint8_t colour) {
    // The extra radius/2 rounds the edge: for radius 8 the limit is 68, so (8, 2) with 68 is drawn
    // and (8, 3) with 73 is not.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= radius * radius + radius / 2)
                fill(eRect(ePoint(cx + dx, cy + dy), eSize(1, 1)), colour);
}

void eCanvas::blend(int x, int y, int coverage, uint8_t foreground, uint8_t background) {
    if (coverage <= 0 || !host::contains(clipArea, x, y))
        return;
    int ramp = host::textRamp(background, foreground);
    uint8_t& pixel = pixels[static_cast<size_t>(y) * width + x];
    // Without a ramp for this pair of colours, coverage of 128 or more writes the foreground and
    // anything less leaves the pixel alone.
    if (ramp < 0) {
        if (coverage >= 128)
            pixel = foreground;
        return;
    }
    // The coverage is rounded to a step out of rampSteps. Step 0 leaves the pixel as it is, and
    // step k writes ramp entry k-1.
    int step = (coverage * host::rampSteps + 128) / 256; // 0..8
    if (step > 0)
        pixel = static_cast<uint8_t>(ramp + step - 1);
}

void eCanvas::text(const eRect& box, const eString& line, uint8_t foreground, uint8_t background,
                   int align, int inset, TextSize size) {
    // The caller's clip is saved here and put back at the end, so text never widens or shrinks it
    // for later drawing.
    eRect saved = clipArea;
    eRect inner(ePoint(box.left() + inset, box.top()),
                eSize(box.width() - 2 * inset, box.height()));
    setClip(host::intersection(inner, saved));
    int x = inner.left();
    if (align != 0) {
        int spare = inner.width() - host::textWidth(line, size);
        // Align 1 centres the text and any other nonzero value right-aligns it; text wider than
        // the box stays left-aligned and is cut by the clip.
        if (spare > 0)
            x += align == 1 ? spare / 2 : spare;
    }
    host::drawText(*this, x, box.top(), box.height(), line, foreground, background, size);
    clipArea = saved;
}
