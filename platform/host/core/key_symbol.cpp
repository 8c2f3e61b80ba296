/*
 * Maps colour-key names to palette indices and draws a key's round symbol.
 */
#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"

namespace host {

int keyColour(const eString& name) {
    if (name == "red")
        return red;
    if (name == "green")
        return green;
    if (name == "yellow")
        return yellow;
    if (name == "blue")
        return blue;
    return -1;
}

void drawKeySymbol(eCanvas& canvas, int left, int centreY, uint8_t colour) {
    // A black disc under a smaller coloured one leaves a two-pixel ring, centred 8 pixels in from
    // left.
    canvas.disc(left + 8, centreY, 8, black);
    canvas.disc(left + 8, centreY, 6, colour);
}

} // namespace host
