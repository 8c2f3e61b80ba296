// The host's screen in text: what the emulator's "dump" command writes, and what tests read.

#include "platform/host/core/host_control.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

namespace host {

namespace {

// Any kind not listed here is named "widget".
const char* typeName(Kind kind) {
    switch (kind) {
    case Kind::Window:
        return "window";
    case Kind::MessageBox:
        return "messagebox";
    case Kind::Label:
        return "label";
    case Kind::StatusBar:
        return "statusbar";
    case Kind::Button:
        return "button";
    case Kind::Checkbox:
        return "checkbox";
    case Kind::ComboBox:
        return "combobox";
    default:
        return "widget";
    }
}

// The position and size come out as "x,y WxH", for example "10,20 100x30".
std::string geometry(const ePoint& p, const eSize& s) {
    return std::to_string(p.x()) + "," + std::to_string(p.y()) + " " + std::to_string(s.width()) +
           "x" + std::to_string(s.height());
}

// The text a control shows: a status bar its window's focused help, a combo box its current
// entry.
std::string shownText(const eWidget& widget) {
    const WidgetState& s = stateOf(widget);
    if (s.kind == Kind::ComboBox)
        return s.current ? s.current->getText() : "";
    if (s.kind == Kind::StatusBar) {
        eWidget* focus = stateOf(*topLevelOf(widget)).focus;
        // A status bar falls back to its own text when nothing is focused or the focused control
        // has no help text.
        if (focus && !focus->getHelpText().empty())
            return focus->getHelpText();
    }
    return s.text;
}

void describeList(const eComboBox& box, const std::string& indent, std::string& out) {
    const WidgetState& s = stateOf(box);
    int count = box.getList()->getCount();
    // These are the same rows drawOpenList shows, from top onwards, not the whole list.
    int rows = std::min(s.shownEntries, count);
    out += indent + "list rows " + std::to_string(rows) + " of " + std::to_string(count) + " top " +
           std::to_string(s.top) + "\n";
    for (int i = s.top; i < s.top + rows; ++i) {
        eListBoxEntry* entry = box.getList()->entryAt(i);
        out += indent + "  entry " + quoted(entry->getText());
        // One entry can be both current and marked, and then gets both words.
        if (entry == s.current)
            out += " current";
        if (i == s.cursor)
            out += " marked";
        out += "\n";
    }
}

void describeControl(const eWidget& widget, const std::string& indent, std::string& out) {
    const WidgetState& s = stateOf(widget);
    // A hidden control is left out together with all its children.
    if (!s.shown)
        return;
    // Each control line gives the type, the quoted shown text and the geometry, then the flags
    // that apply.
    out += indent + typeName(s.kind) + " " + quoted(shownText(widget)) + " at " +
           geometry(s.position, s.size);
    if (s.kind == Kind::Checkbox)
        out += static_cast<const eCheckbox&>(widget).isChecked() ? " checked" : " unchecked";
    if (!s.shortcut.empty())
        out += " shortcut " + s.shortcut;
    // Focus is read from the top-level window, which holds one focus pointer for all its controls.
    if (stateOf(*topLevelOf(widget)).focus == &widget)
        out += " focus";
    out += "\n";
    // The open list is nested two spaces under its box, before the box's children.
    if (s.kind == Kind::ComboBox && s.open)
        describeList(static_cast<const eComboBox&>(widget), indent + "  ", out);
    // Each level of children is indented two more spaces.
    for (const eWidget* child : s.children)
        describeControl(*child, indent + "  ", out);
}

} // namespace

std::string describeScreen() {
    // The lock is held for the whole walk, so the text describes the state under a single hold.
    HostLock lock;
    std::string out;
    for (const eWidget* window : shownWindows()) {
        const WidgetState& s = stateOf(*window);
        out += std::string(typeName(s.kind)) + " " + quoted(s.text) + " at " +
               geometry(screenRect(*window).origin(), screenRect(*window).size()) + " client " +
               geometry(clientOrigin(*window), s.size);
        // A window is marked modal while it runs at least one modal loop.
        if (s.modalLoops > 0)
            out += " modal";
        out += "\n";
        for (const eWidget* child : s.children)
            describeControl(*child, "  ", out);
    }
    return out;
}

} // namespace host
