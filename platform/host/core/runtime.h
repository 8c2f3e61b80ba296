#pragma once
// The host's machinery behind the widget classes: its lock, its picture of the screen, the
// windows in drawing order, the remote-control keys and the modal loop.

#include "platform/host/combo_box.h"
#include "platform/host/core/canvas.h"

#include <string>
#include <vector>

namespace host {

// The host's one lock over its widgets, its picture of the screen and its font; re-entrant.
// When the outermost holder lets go, the changed part of the picture is copied to the screen
// and the button signals that fired meanwhile are emitted, outside the lock, so that their
// handlers may block and may open windows of their own.
class HostLock {
  public:
    HostLock();
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
};

void registerWidget(eWidget& widget);
void unregisterWidget(eWidget& widget);

// Marks what a widget covers (an open list included) for redrawing, when it is visible.
void invalidate(const eWidget& widget);
void invalidateArea(const eRect& area);
// The button's `selected` fires when the host lets go of its lock.
void fireLater(eButton& button);

// Top-level widgets that are shown, bottom first; a window shown again goes on top.
void raiseWindow(eWidget& window);
void dropWindow(eWidget& window);
const std::vector<eWidget*>& shownWindows();
// The size of the screen the host draws on.
eSize screenSize();

// Tells the host's observer (the emulator's event log) what happened, e.g. a window shown.
void notice(const std::string& text);

// Runs the modal loop of a window until it is closed; called without the lock held.
void runModal(eWidget& window);

// The window's open combo box, if its focused control is one with its list open.
eComboBox* openComboBox(const eWidget& window);
// The open list of a combo box: its place on the screen, and drawing it.
eRect openListRect(const eComboBox& box);
void drawOpenList(eCanvas& canvas, const eComboBox& box);

// Focus: the first control that can take it, and the nearest one in a direction.
eWidget* firstFocusable(const eWidget& window);
eWidget* focusTowards(const eWidget& window, const eWidget& from, int key);
// Moves a window's focus, telling both controls and redrawing what shows it.
void moveFocus(eWidget& window, eWidget* to);
void redrawStatusBars(const eWidget& window);

// The window's focus is on this control.
bool hasFocus(const eWidget& widget);
// Draws the face of a button or combo box and returns its colour; inkOn gives the colour of
// the letters on it.
uint8_t drawFace(eCanvas& canvas, const eRect& area, const eWidget& control);
uint8_t inkOn(uint8_t face);
// The palette index of a colour key's name ("red", ...), or -1; and its symbol on a control.
int keyColour(const eString& name);
void drawKeySymbol(eCanvas& canvas, int left, int centreY, uint8_t colour);

// Remote-control key names ("ok", "red", "7", ...) and codes.
bool keyCode(const std::string& name, int& key);
std::string keyName(int key);

// A text quoted for the host's descriptions: "..." with \" \\ and \n escaped.
std::string quoted(const std::string& text);

} // namespace host
