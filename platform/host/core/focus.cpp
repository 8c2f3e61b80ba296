#include "platform/host/core/geometry_ops.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

#include <climits>
#include <cstdlib>

namespace host {

namespace {

bool canFocus(const eWidget& widget) {
    return stateOf(widget).takesFocus && isVisible(widget);
}

void collectFocusable(const eWidget& widget, std::vector<eWidget*>& found) {
    for (eWidget* child : stateOf(widget).children) {
        if (canFocus(*child))
            found.push_back(child);
        collectFocusable(*child, found);
    }
}

template <class Visit> void forEachDescendant(const eWidget& widget, const Visit& visit) {
    for (eWidget* child : stateOf(widget).children) {
        visit(*child);
        forEachDescendant(*child, visit);
    }
}

int centreX(const eRect& r) {
    return r.left() + r.width() / 2;
}

} // namespace

eWidget* firstFocusable(const eWidget& window) {
    std::vector<eWidget*> found;
    collectFocusable(window, found);
    return found.empty() ? nullptr : found.front();
}

// Up and down go to a control that starts higher or lower, the nearest one counting a step
// sideways twice a step up or down, so that the focus keeps to its column; left and right go to
// the nearest control beside it in the same row (overlapping it vertically).
eWidget* focusTowards(const eWidget& window, const eWidget& from, int key) {
    std::vector<eWidget*> found;
    collectFocusable(window, found);
    eRect start = screenRect(from);
    eWidget* best = nullptr;
    long bestScore = LONG_MAX;
    for (eWidget* candidate : found) {
        if (candidate == &from)
            continue;
        eRect r = screenRect(*candidate);
        long across = std::labs(centreX(r) - centreX(start));
        long score;
        if (key == remoteDown && r.top() > start.top())
            score = r.top() - start.top() + 2 * across;
        else if (key == remoteUp && r.top() < start.top())
            score = start.top() - r.top() + 2 * across;
        else if (key == remoteRight && overlapsVertically(r, start) && centreX(r) > centreX(start))
            score = across;
        else if (key == remoteLeft && overlapsVertically(r, start) && centreX(r) < centreX(start))
            score = across;
        else
            continue;
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

void moveFocus(eWidget& window, eWidget* to) {
    WidgetState& w = stateOf(window);
    if (w.focus == to)
        return;
    eWidget* from = w.focus;
    w.focus = to;
    if (from && isAlive(from))
        from->lostFocus();
    if (to)
        to->gotFocus();
    redrawStatusBars(window);
}

void redrawStatusBars(const eWidget& window) {
    forEachDescendant(window, [](const eWidget& widget) {
        if (stateOf(widget).kind == Kind::StatusBar)
            invalidate(widget);
    });
}

} // namespace host
