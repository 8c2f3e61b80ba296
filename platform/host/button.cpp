/*
 * Push buttons and check boxes keep their host-side data in the WidgetState that stateOf returns,
 * and read or change it only while a HostLock is held. An OK key becomes an activate event.
 * eventHandler answers that event by handing the control to fireLater; a check box first flips its
 * state through setCheck, which also invalidates it. redrawWidget paints each control from that
 * state. A button uses the shared face and may add a colour key symbol; a check box lays out its
 * own box and text.
 */
#include "platform/host/button.h"

#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

using namespace host;

// The caption names a control for the user; the host needs nothing of it.
eButton::eButton(eWidget* parent, eLabel*, int takeFocus, const char* decoration)
    : eLabel(parent, 1, takeFocus, decoration) {
    // The kind set here replaces whatever the eLabel constructor left in the state, and the
    // describe and combo-box code tell controls apart by it.
    HostLock lock;
    stateOf(*this).kind = Kind::Button;
}

int eButton::keyDown(int key) {
    if (key != remoteOk)
        return 0;
    // Going through the virtual eventHandler lets eCheckbox toggle on OK without overriding
    // keyDown.
    return eventHandler(eWidgetEvent{eWidgetEvent::activate, key});
}

int eButton::eventHandler(const eWidgetEvent& event) {
    if (event.type != eWidgetEvent::activate)
        return 0;
    HostLock lock;
    fireLater(*this);
    return 1;
}

// The face with its text, and the colour key symbol at the left.
void eButton::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    const WidgetState& s = stateOf(*this);
    uint8_t face = drawFace(canvas, area, *this);
    eRect box = area;
    // keyColour gives -1 for any symbol other than red, green, yellow or blue, so only those four
    // draw a symbol.
    int colour = keyColour(s.symbol);
    if (colour >= 0) {
        drawKeySymbol(canvas, area.left() + 4, area.top() + area.height() / 2,
                      static_cast<uint8_t>(colour));
        // The symbol's disc is centred at left + 12 with radius 8, so it ends at left + 20;
        // starting the text at left + 22 leaves a 2-pixel gap.
        box = eRect(ePoint(area.left() + 22, area.top()), eSize(area.width() - 22, area.height()));
    }
    canvas.text(box, s.text, inkOn(face), face, s.align, 3);
}

// Any nonzero checked is stored as 1, so isChecked only ever returns 0 or 1.
eCheckbox::eCheckbox(eWidget* parent, int checked, int takeFocus, bool boxRight,
                     const char* decoration)
    : eButton(parent, nullptr, takeFocus, decoration), ischecked(checked ? 1 : 0) {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    s.kind = Kind::Checkbox;
    s.boxRight = boxRight;
}

void eCheckbox::setCheck(int checked) {
    HostLock lock;
    ischecked = checked ? 1 : 0;
    invalidate(*this);
}

int eCheckbox::eventHandler(const eWidgetEvent& event) {
    if (event.type != eWidgetEvent::activate)
        return 0;
    HostLock lock;
    // The flip and the invalidate happen before fireLater, so a handler already sees the new state
    // through isChecked.
    setCheck(!ischecked);
    fireLater(*this);
    return 1;
}

// A square box, green inside while checked, and the text beside it; the whole control turns
// orange while focused.
void eCheckbox::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    const WidgetState& s = stateOf(*this);
    bool focused = hasFocus(*this);
    uint8_t background = focused ? highlight : windowBody;
    if (focused)
        canvas.fill(area, highlight);
    // For example, an area 30 high gives min(26, 18) = 18, and an area 16 high gives 12.
    int side = std::min(area.height() - 4, 18);
    int boxLeft = s.boxRight ? area.right() - side - 2 : area.left() + 2;
    // The box is centred vertically: with a height of 30 and a side of 18 it starts at top + 6.
    eRect box(ePoint(boxLeft, area.top() + (area.height() - side) / 2), eSize(side, side));
    canvas.fill(box, fieldGrey);
    canvas.frame(box, s.framed ? 2 : 1, focused ? black : white);
    // The green square is inset 4 pixels on each side, so an 18-pixel box shows a 10 by 10 mark.
    if (ischecked)
        canvas.fill(eRect(ePoint(box.left() + 4, box.top() + 4), eSize(side - 8, side - 8)), green);
    eRect text = s.boxRight ? eRect(area.origin(), eSize(area.width() - side - 8, area.height()))
                            : eRect(ePoint(area.left() + side + 8, area.top()),
                                    eSize(area.width() - side - 8, area.height()));
    canvas.text(text, s.text, focused ? black : white, background);
}
