#pragma once
// The host's bookkeeping behind each widget and list, kept out of the plug-in's headers so that
// their layout is the host's alone.

#include "platform/host/combo_box.h"

#include <string>
#include <vector>

namespace host {

enum class Kind { Widget, Window, MessageBox, Label, StatusBar, Button, Checkbox, ComboBox };

struct WidgetState {
    Kind kind = Kind::Widget;
    eWidget* parent = nullptr;
    std::vector<eWidget*> children; // in creation order, which is also drawing order
    bool dying = false;             // being destroyed
    // A control's place in its parent's client area; a window's client area on the screen.
    ePoint position;
    eSize size;
    bool shown = false; // its own flag: visible when it and every parent are shown
    bool takesFocus = false;
    eString text, helpText, shortcut;
    eString symbol; // the colour key symbol of a label or button
    std::string decoration;
    bool framed = false; // the decoration has been applied
    int align = 0;

    // A window.
    bool titled = false;
    eWidget* focus = nullptr;
    int modalLoops = 0; // exec() calls running on it
    bool closing = false;
    int result = 0;
    double timeoutSeconds = 0;

    // A check box (its state is the box's own).
    bool boxRight = false;

    // A combo box (its list is the box's own): while open the marked entry and the first one
    // shown.
    int shownEntries = 5;
    eListBoxEntryText* current = nullptr;
    bool open = false;
    int cursor = 0, top = 0;

    // A message box.
    int flags = 0;
};

struct ListState {
    std::vector<eListBoxEntry*> entries;
    eComboBox* owner = nullptr; // the combo box the list belongs to
    bool dying = false;         // deleting its entries: they need not take themselves out
};

// The window (or other top-level widget) a widget belongs to.
eWidget* topLevelOf(const eWidget& widget);
// Shown, and every parent shown too.
bool isVisible(const eWidget& widget);
// The widget's outer rectangle on the screen, and the origin of its client area there.
eRect screenRect(const eWidget& widget);
ePoint clientOrigin(const eWidget& widget);
eRect clientRect(const eWidget& widget);
// What a titled window's frame and title bar add: the client area's offset in the window, and
// the size added to the client area's.
ePoint frameOffset(const WidgetState& state);
eSize frameExtra(const WidgetState& state);
// Still constructed: a widget is registered from its construction until its destruction.
bool isAlive(const eWidget* widget);

} // namespace host
