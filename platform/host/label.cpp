/*
 * Labels and status bars on the host: constructors record their kind and settings in the widget's
 * state under the host lock, and redrawWidget paints from that state when the host flushes.
 */
#include "platform/host/label.h"

#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

using namespace host;

eLabel::eLabel(eWidget* parent, int flags, int takeFocus, const char* decoration)
    : eDecoWidget(parent, takeFocus, decoration) {
    HostLock lock;
    stateOf(*this).kind = Kind::Label;
    // Only the two low bits of flags are kept, as the alignment handed to canvas.text.
    stateOf(*this).align = flags & 3;
}

void eLabel::setShortcutPixmap(const eString& colour) {
    HostLock lock;
    stateOf(*this).symbol = colour;
    invalidate(*this);
}

// White letters on the window's body, after the colour key symbol if there is one.
void eLabel::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    const WidgetState& s = stateOf(*this);
    eRect box = area;
    int colour = keyColour(s.symbol);
    if (colour >= 0) {
        drawKeySymbol(canvas, area.left(), area.top() + area.height() / 2,
                      static_cast<uint8_t>(colour));
        // A recognised colour key moves the text 24 pixels right, past the 16-pixel symbol.
        box = eRect(ePoint(area.left() + 24, area.top()), eSize(area.width() - 24, area.height()));
    }
    canvas.text(box, s.text, white, windowBody, s.align);
}

eStatusBar::eStatusBar(eWidget* parent, const char* decoration) : eLabel(parent, 0, 0, decoration) {
    HostLock lock;
    stateOf(*this).kind = Kind::StatusBar;
}

void eStatusBar::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    const WidgetState& s = stateOf(*this);
    canvas.fill(area, titleBlue);
    if (s.framed)
        canvas.fill(eRect(area.origin(), eSize(area.width(), 2)), frameGrey);
    eWidget* focus = stateOf(*topLevelOf(*this)).focus;
    // Shows the focused control's help text, and its own text when nothing has focus or that help
    // is empty.
    const eString& help = focus && !focus->getHelpText().empty() ? focus->getHelpText() : s.text;
    canvas.text(area, help, white, titleBlue, 0, 6);
}
