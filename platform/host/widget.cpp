/*
 * Implements the base widget over a WidgetState kept for each widget, and each public call takes
 * the host lock. At construction a widget registers itself and joins its parent's child list.
 * Destruction deletes the children first, then leaves the parent or, for a shown window, drops the
 * window; it then unregisters and lets the window pick a new focus. Moves and size changes
 * invalidate both the old and the new area. show(), hide() and the destructor keep the window's
 * focus on a live, visible control through refocus(), and exec() runs the modal loop until close()
 * sets the closing flag.
 */
#include "platform/host/widget.h"

#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

#include <algorithm>
#include <cstring>

using namespace host;

namespace {

// Text for the log: the quoted title and the screen rectangle, as in "Title" at 10,20 300x200.
std::string describeWindow(const eWidget& window) {
    eRect r = screenRect(window);
    return quoted(stateOf(window).text) + " at " + std::to_string(r.left()) + "," +
           std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// After the focused control went away or out of sight: the first one that can take it.
void refocus(eWidget& window) {
    // A window that is being destroyed is skipped, so focus is not handed to children that are
    // going away.
    WidgetState& w = stateOf(window);
    if (w.dying)
        return;
    eWidget* focus = w.focus;
    // A focus that is still alive and visible is kept.
    if (focus && isAlive(focus) && isVisible(*focus))
        return;
    // The focus is cleared first, then handed to the first focusable control, which may be none.
    w.focus = nullptr;
    moveFocus(window, firstFocusable(window));
}

// Decorations of the host's skin: each draws a frame around the widget.
const char* const decorations[] = {"eButton", "eCheckBox", "eComboBox", "eStatusBar"};

} // namespace

eWidget::eWidget(eWidget* parent, int takeFocus) : state(new WidgetState) {
    HostLock lock;
    state->parent = parent;
    state->takesFocus = takeFocus != 0;
    // A control shows with its window; a window waits for show().
    state->shown = parent != nullptr;
    if (parent)
        stateOf(*parent).children.push_back(this);
    registerWidget(*this);
}

eWidget::~eWidget() {
    HostLock lock;
    state->dying = true;
    while (!state->children.empty())
        delete state->children.back(); // each takes itself out of the list
    // The widget is invalidated while it still has its parent, so the area it covered is redrawn.
    invalidate(*this);
    // The window is found before the parent link is cut; for a window itself this is the widget,
    // and no refocus follows.
    eWidget* window = topLevelOf(*this);
    if (state->parent) {
        std::vector<eWidget*>& siblings = stateOf(*state->parent).children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        state->parent = nullptr;
    } else if (state->shown) {
        dropWindow(*this);
        notice("window hidden " + quoted(state->text));
    }
    unregisterWidget(*this);
    if (window != this)
        refocus(*window);
    delete state;
}

void eWidget::willShow() {}
void eWidget::willHide() {}
void eWidget::setPalette() {}
// The default hooks take nothing and return 0, so the host passes the event on.
int eWidget::eventFilter(const eWidgetEvent&) {
    return 0;
}
int eWidget::keyDown(int) {
    return 0;
}
int eWidget::keyUp(int) {
    return 0;
}
// A focus change only redraws, so the widget can draw itself as focused or not.
void eWidget::gotFocus() {
    HostLock lock;
    invalidate(*this);
}
void eWidget::lostFocus() {
    HostLock lock;
    invalidate(*this);
}
void eWidget::recalcClientRect() {}
int eWidget::eventHandler(const eWidgetEvent&) {
    return 0;
}
void eWidget::redrawWidget(eCanvas&, const eRect&) {}
void eWidget::eraseBackground(eCanvas&, const eRect&) {}

// An unknown name returns -1 and changes nothing.
int eWidget::setProperty(const eString& property, const eString& value) {
    if (property == "text")
        setText(value);
    else if (property == "helptext")
        setHelpText(value);
    else if (property == "shortcut")
        setShortcut(value);
    else
        return -1;
    return 0;
}

// move and resize take the outer rectangle and turn it into the client rectangle, using the
// frame's offset and its extra size.
void eWidget::move(const ePoint& position) {
    HostLock lock;
    ePoint offset = frameOffset(*state);
    cmove(ePoint(position.x() + offset.x(), position.y() + offset.y()));
}

void eWidget::resize(const eSize& size) {
    HostLock lock;
    eSize extra = frameExtra(*state);
    // Resizing to 200x100 with a frame that adds 8x30 gives a client area of 192x70; a size
    // smaller than the frame ends at 0 in cresize.
    cresize(eSize(size.width() - extra.width(), size.height() - extra.height()));
}

// Invalidating before and after the change redraws both the area left and the area taken.
void eWidget::cmove(const ePoint& clientPosition) {
    HostLock lock;
    invalidate(*this);
    state->position = clientPosition;
    invalidate(*this);
}

void eWidget::cresize(const eSize& clientSize) {
    HostLock lock;
    invalidate(*this);
    // Negative sizes are clamped to 0. recalcClientRect runs before the second invalidate, so the
    // new client rectangle is the one redrawn.
    state->size = eSize(std::max(clientSize.width(), 0), std::max(clientSize.height(), 0));
    recalcClientRect();
    invalidate(*this);
}

void eWidget::setText(const eString& text) {
    HostLock lock;
    state->text = text;
    invalidate(*this);
}

void eWidget::setHelpText(const eString& text) {
    HostLock lock;
    state->helpText = text;
    eWidget* window = topLevelOf(*this);
    // Only the focused control's help text shows in the status bars, so the bars are redrawn only
    // then.
    if (stateOf(*window).focus == this)
        redrawStatusBars(*window);
}

void eWidget::setShortcut(const eString& key) {
    HostLock lock;
    state->shortcut = key;
}

void eWidget::show() {
    HostLock lock;
    // Showing a widget twice does nothing, and willShow and setPalette do not run again.
    if (state->shown)
        return;
    willShow();
    state->shown = true;
    // Only a top-level window is raised and logged; a control shows as part of its window.
    if (!state->parent) {
        raiseWindow(*this);
        notice("window shown " + describeWindow(*this));
    }
    setPalette();
    eWidget* window = topLevelOf(*this);
    // A window without a focus gets its first focusable control; an existing focus is left alone.
    if (!stateOf(*window).focus)
        refocus(*window);
    invalidate(*this);
}

void eWidget::hide() {
    HostLock lock;
    if (!state->shown)
        return;
    willHide();
    // The widget is invalidated while still shown, so its area is redrawn once it is gone.
    invalidate(*this);
    state->shown = false;
    if (!state->parent) {
        dropWindow(*this);
        notice("window hidden " + quoted(state->text));
    } else {
        // Hiding a control may hide the focused one, so the window picks its focus again.
        refocus(*topLevelOf(*this));
    }
}

// The lock is held only to prepare the loop and to read the result, not while runModal runs.
// modalLoops counts nested exec() calls. closing is reset before and after the loop, so a close()
// from an earlier loop does not end this one, and this one's close() does not end the next.
int eWidget::exec() {
    {
        HostLock lock;
        if (!host::isVisible(*this))
            show();
        state->closing = false;
        ++state->modalLoops;
    }
    runModal(*this);
    HostLock lock;
    --state->modalLoops;
    state->closing = false;
    return state->result;
}

void eWidget::close(int result) {
    HostLock lock;
    state->closing = true;
    state->result = result;
}

void eWidget::setFocus(eWidget* child) {
    HostLock lock;
    // A child that is no longer alive is passed on as null.
    moveFocus(*topLevelOf(*this), child && isAlive(child) ? child : nullptr);
}

const eString& eWidget::getText() const {
    return state->text;
}

const eString& eWidget::getHelpText() const {
    return state->helpText;
}

// A control reports its stored position in the parent's client area; a window reports its screen
// origin.
ePoint eWidget::getPosition() const {
    HostLock lock;
    if (state->parent)
        return state->position;
    return screenRect(*this).origin();
}

eSize eWidget::getSize() const {
    HostLock lock;
    return screenRect(*this).size();
}

eWidget* eWidget::getParent() const {
    return state->parent;
}

eWidget* eWidget::getFocus() const {
    HostLock lock;
    return stateOf(*topLevelOf(*this)).focus;
}

bool eWidget::isVisible() const {
    HostLock lock;
    return host::isVisible(*this);
}

eDecoWidget::eDecoWidget(eWidget* parent, int takeFocus, const char* decoration)
    : eWidget(parent, takeFocus) {
    HostLock lock;
    stateOf(*this).decoration = decoration ? decoration : "";
}

// Only names in the decorations list get a frame. Any other name, the empty one included, returns
// -1 and leaves the widget unframed.
int eDecoWidget::loadDeco() {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    for (const char* name : decorations)
        if (s.decoration == name) {
            s.framed = true;
            invalidate(*this);
            return 0;
        }
    return -1;
}
