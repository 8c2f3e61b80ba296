/*
 * Reaches the host-side state of widgets and lists through their state pointers and derives screen
 * geometry from it: positions are relative to the parent's client area and summed up the parent
 * chain, and titled windows add a frame and title bar around their client area.
 */
#include "platform/host/core/state.h"

namespace host {

namespace {
// A titled window's frame around its client area, and its title bar.
constexpr int frameWidth = 2;
constexpr int titleHeight = 34;
} // namespace

WidgetState& stateOf(const eWidget& widget) {
    return *widget.state;
}

ListState& listStateOf(const eListBoxBase& list) {
    return *list.state;
}

eWidget* topLevelOf(const eWidget& widget) {
    const eWidget* w = &widget;
    // Follows parent links to the widget that has none.
    while (stateOf(*w).parent)
        w = stateOf(*w).parent;
    return const_cast<eWidget*>(w);
}

bool isVisible(const eWidget& widget) {
    for (const eWidget* w = &widget; w; w = stateOf(*w).parent)
        if (!stateOf(*w).shown)
            return false;
    return true;
}

ePoint clientOrigin(const eWidget& widget) {
    const WidgetState& s = stateOf(widget);
    if (!s.parent)
        return s.position;
    ePoint base = clientOrigin(*s.parent);
    return ePoint(base.x() + s.position.x(), base.y() + s.position.y());
}

eRect clientRect(const eWidget& widget) {
    return eRect(clientOrigin(widget), stateOf(widget).size);
}

// E.g. a titled window whose client area is at (100, 80) sized 300×200 has its outer rectangle at
// (98, 44) sized 304×238.
eRect screenRect(const eWidget& widget) {
    const WidgetState& s = stateOf(widget);
    eRect client = clientRect(widget);
    if (!s.titled)
        return client;
    return eRect(
        ePoint(client.left() - frameWidth, client.top() - frameWidth - titleHeight),
        eSize(client.width() + 2 * frameWidth, client.height() + 2 * frameWidth + titleHeight));
}

ePoint frameOffset(const WidgetState& state) {
    return state.titled ? ePoint(frameWidth, frameWidth + titleHeight) : ePoint(0, 0);
}

eSize frameExtra(const WidgetState& state) {
    return state.titled ? eSize(2 * frameWidth, 2 * frameWidth + titleHeight) : eSize(0, 0);
}

} // namespace host
