/*
 * Gives top-level windows their key handling and drawing. eventFilter sends a colour key to the
 * first visible control whose shortcut names that key, searching the window's descendants
 * breadth-first, and hands that control an activate event. eventHandler offers other keys to the
 * focused control, then moves the focus or closes the window. A titled window draws a grey frame
 * and a blue title bar, and every window fills its client area with the body colour.
 */
#include "platform/host/window.h"

#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

using namespace host;

// decorated only decides whether the frame and title bar are drawn.
eWindow::eWindow(int decorated) : eWidget(nullptr, 0) {
    HostLock lock;
    stateOf(*this).kind = Kind::Window;
    stateOf(*this).titled = decorated != 0;
}

// The children go with the widget.
eWindow::~eWindow() = default;

int eWindow::eventFilter(const eWidgetEvent& event) {
    HostLock lock;
    // Only the red, green, yellow and blue keys are filtered; other keys and events pass on with
    // 0.
    if (event.type != eWidgetEvent::keyPressed || event.key < remoteRed || event.key > remoteBlue)
        return 0;
    if (openComboBox(*this))
        return 1; // an open list takes no colour key
    eString name = keyName(event.key);
    eWidget* target = nullptr;
    // The search is breadth-first over a growing copy, with children appended as each widget is
    // visited. A shortcut higher in the tree wins, and at the same depth the earlier child wins.
    std::vector<eWidget*> pending = stateOf(*this).children;
    for (size_t i = 0; i < pending.size() && !target; ++i) {
        const WidgetState& s = stateOf(*pending[i]);
        if (s.shortcut == name && host::isVisible(*pending[i]))
            target = pending[i];
        pending.insert(pending.end(), s.children.begin(), s.children.end());
    }
    if (!target)
        return 0;
    target->eventHandler(eWidgetEvent{eWidgetEvent::activate, event.key});
    return 1;
}

int eWindow::eventHandler(const eWidgetEvent& event) {
    HostLock lock;
    if (event.type != eWidgetEvent::keyPressed)
        return 0;
    eWidget* focus = stateOf(*this).focus;
    if (focus) {
        // keyUp follows at once, but only if keyDown did not destroy the control.
        int taken = focus->keyDown(event.key);
        if (isAlive(focus))
            focus->keyUp(event.key);
        if (taken)
            return 1;
    }
    switch (event.key) {
    case remoteUp:
    case remoteDown:
    case remoteLeft:
    case remoteRight:
        // Without a focus, any arrow key picks the first focusable control. The key counts as
        // taken even when no control lies in that direction.
        if (eWidget* next = focus ? focusTowards(*this, *focus, event.key) : firstFocusable(*this))
            moveFocus(*this, next);
        return 1;
    case remoteExit:
        close(-1);
        return 1;
    default:
        return 0;
    }
}

void eWindow::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    const WidgetState& s = stateOf(*this);
    if (!s.titled)
        return;
    eRect client = clientRect(*this);
    // The frame's width is the distance from the drawn area's left edge to the client's. The title
    // bar fills the band above the client area, starting 2 below the top.
    canvas.frame(area, client.left() - area.left(), frameGrey);
    eRect title(ePoint(client.left(), area.top() + 2),
                eSize(client.width(), client.top() - area.top() - 2));
    canvas.fill(title, titleBlue);
    canvas.text(title, s.text, white, titleBlue, 0, 10, TextSize::title);
}

void eWindow::eraseBackground(eCanvas& canvas, const eRect&) {
    HostLock lock;
    canvas.fill(clientRect(*this), windowBody);
}
