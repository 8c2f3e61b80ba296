// How the host's controls look: the face of a button or combo box, the colour key symbols.

#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

namespace host {

bool hasFocus(const eWidget& widget) {
    return stateOf(*topLevelOf(widget)).focus == &widget;
}

// Grey, or orange with a white rim while focused; framed by its decoration.
uint8_t drawFace(eCanvas& canvas, const eRect& area, const eWidget& control) {
    bool focused = hasFocus(control);
    uint8_t face = focused ? highlight : fieldGrey;
    canvas.fill(area, face);
    if (focused)
        canvas.frame(area, 2, white);
    else if (stateOf(control).framed)
        canvas.frame(area, 2, frameGrey);
    return face;
}

uint8_t inkOn(uint8_t face) {
    return face == highlight ? black : white;
}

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
    canvas.disc(left + 8, centreY, 8, black);
    canvas.disc(left + 8, centreY, 6, colour);
}

} // namespace host
