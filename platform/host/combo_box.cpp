/*
 * A drop-down choice built on eButton. Its entries live in an eListBox that the box creates and
 * deletes; its open flag, marked cursor, first shown row and current entry live in WidgetState.
 * Activation opens the list in eventHandler. While the list is open, keyDown takes every key: up
 * and down move the cursor through moveCursor, OK commits the marked entry through setCurrent, and
 * exit closes the list, as losing focus also does. redrawWidget draws only the closed face. The
 * open list is drawn by drawOpenList in the screen rectangle that openListRect computes, and
 * openComboBox finds a window's focused, open, visible box for that drawing.
 */
#include "platform/host/combo_box.h"

#include "platform/host/core/geometry_ops.h"
#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

#include <algorithm>

using namespace host;

namespace {

int entryCount(const eComboBox& box) {
    return box.getList()->getCount();
}

// With shownEntries 5 and three entries this gives 3; an empty list gives 0.
int rowsShown(const eComboBox& box) {
    return std::min(stateOf(box).shownEntries, entryCount(box));
}

// This is a linear search. A null entry, or one from another list, gives -1.
int indexOf(const eComboBox& box, const eListBoxEntry* entry) {
    for (int i = 0; i < entryCount(box); ++i)
        if (box.getList()->entryAt(i) == entry)
            return i;
    return -1;
}

// The marked entry stays in sight: the list scrolls by one row at its edges.
void moveCursor(eComboBox& box, int step) {
    WidgetState& s = stateOf(box);
    int count = entryCount(box);
    // The cursor stays within 0..count-1, and with an empty list the target is 0.
    int target = std::clamp(s.cursor + step, 0, std::max(count - 1, 0));
    if (target == s.cursor)
        return;
    s.cursor = target;
    if (s.cursor < s.top)
        s.top = s.cursor;
    // For example, with 5 rows shown and top 0, moving the cursor from 4 to 5 sets top to 1.
    if (s.cursor >= s.top + rowsShown(box))
        s.top = s.cursor - rowsShown(box) + 1;
    invalidate(box);
}

// The first invalidate runs while the list is still open and the second after it is closed, so
// whatever invalidate covers in each state gets redrawn.
void closeList(eComboBox& box) {
    invalidate(box);
    stateOf(box).open = false;
    invalidate(box);
}

void drawArrow(eCanvas& canvas, int centreX, int centreY, bool down, uint8_t colour) {
    for (int i = 0; i < 5; ++i) {
        // A down arrow has rows 10, 8, 6, 4 and 2 pixels wide from centreY-2 to centreY+2, widest
        // on top; an up arrow has the same rows in reverse order.
        int half = down ? 5 - i : i + 1;
        canvas.fill(eRect(ePoint(centreX - half, centreY - 2 + i), eSize(2 * half, 1)), colour);
    }
}

} // namespace

eComboBox::eComboBox(eWidget* parent, int shownEntries, eLabel* caption, int takeFocus,
                     const char* decoration)
    : eButton(parent, caption, takeFocus, decoration), listbox(new eListBox<eListBoxEntryText>()) {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    s.kind = Kind::ComboBox;
    // The box shows at least one row however small shownEntries is.
    s.shownEntries = std::max(shownEntries, 1);
    listStateOf(*listbox).owner = this;
}

eComboBox::~eComboBox() {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    // The list is closed and current is cleared before the list is deleted, so the state keeps no
    // pointer into the freed entries.
    closeList(*this);
    s.current = nullptr;
    delete listbox;
    listbox = nullptr;
}

void eComboBox::setCurrent(const eListBoxEntryText* entry, bool sendSelected) {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    // Only an entry of this box's list can be current.
    if (entry && indexOf(*this, entry) < 0)
        return;
    // A null entry passes the check above and clears the current entry.
    s.current = const_cast<eListBoxEntryText*>(entry);
    invalidate(*this);
    if (sendSelected)
        fireLater(*this);
}

eListBoxEntryText* eComboBox::getCurrent() {
    HostLock lock;
    return stateOf(*this).current;
}

int eComboBox::keyDown(int key) {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    // While the list is closed, only OK is handled, through eventHandler; any other key returns 0.
    if (!s.open)
        return key == remoteOk ? eventHandler(eWidgetEvent{eWidgetEvent::activate, key}) : 0;
    switch (key) {
    case remoteUp:
        moveCursor(*this, -1);
        break;
    case remoteDown:
        moveCursor(*this, 1);
        break;
    case remoteOk:
        closeList(*this);
        // The list only opens when it has entries and the cursor is clamped to them, so
        // entryAt(s.cursor) names a real entry.
        setCurrent(static_cast<eListBoxEntryText*>(listbox->entryAt(s.cursor)), true);
        break;
    case remoteExit:
        closeList(*this);
        break;
    default:
        break; // the open list takes every key
    }
    return 1;
}

int eComboBox::eventHandler(const eWidgetEvent& event) {
    if (event.type != eWidgetEvent::activate)
        return 0;
    HostLock lock;
    WidgetState& s = stateOf(*this);
    int count = entryCount(*this);
    // Returning 1 counts the activation as handled even when nothing opens, as with an empty list.
    if (s.open || count == 0)
        return 1;
    // The list opens with the current entry marked, as near the top as the list allows.
    s.cursor = std::max(indexOf(*this, s.current), 0);
    // With 10 entries and 5 rows, a cursor at 8 gives top 5 (rows 5 to 9) and a cursor at 2 gives
    // top 2.
    s.top = std::clamp(s.cursor, 0, std::max(count - rowsShown(*this), 0));
    s.open = true;
    invalidate(*this);
    return 1;
}

void eComboBox::lostFocus() {
    HostLock lock;
    if (stateOf(*this).open)
        closeList(*this);
    eButton::lostFocus();
}

// A face like a button's with the current entry's text and an arrow at the right.
void eComboBox::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    const WidgetState& s = stateOf(*this);
    uint8_t face = drawFace(canvas, area, *this);
    uint8_t ink = inkOn(face);
    // The rightmost 20 pixels are left for the arrow, which is centred 12 pixels in from the right
    // edge.
    eRect text(area.origin(), eSize(area.width() - 20, area.height()));
    canvas.text(text, s.current ? s.current->getText() : eString(), ink, face, 0, 6);
    // The arrow points down while the list is closed and up while it is open.
    drawArrow(canvas, area.right() - 12, area.top() + area.height() / 2, !s.open, ink);
}

namespace host {

eComboBox* openComboBox(const eWidget& window) {
    eWidget* focus = stateOf(window).focus;
    if (focus && stateOf(*focus).kind == Kind::ComboBox && stateOf(*focus).open &&
        isVisible(*focus))
        return static_cast<eComboBox*>(focus);
    return nullptr;
}

// Below the box when it fits on the screen, else above it, else as low as it fits.
eRect openListRect(const eComboBox& box) {
    eRect face = screenRect(box);
    // Rows are at least 24 pixels high: a face 20 high still gets 24-pixel rows, so 5 rows make a
    // list 124 high.
    int rowHeight = std::max(face.height(), 24);
    int height = rowsShown(box) * rowHeight + 4;
    int screenHeight = screenSize().height();
    int top = face.bottom();
    // If the list would run past the bottom of the screen it goes above the face; if that starts
    // above 0 too, it is bottom-aligned with the screen, or placed at 0 when taller than the
    // screen.
    if (top + height > screenHeight)
        top = face.top() - height;
    if (top < 0)
        top = std::max(screenHeight - height, 0);
    return eRect(ePoint(face.left(), top), eSize(face.width(), height));
}

void drawOpenList(eCanvas& canvas, const eComboBox& box) {
    const WidgetState& s = stateOf(box);
    eRect area = openListRect(box);
    canvas.frame(area, 2, frameGrey);
    // This gives back the row height openListRect used: (124 - 4) / 5 = 24.
    int rowHeight = (area.height() - 4) / std::max(rowsShown(box), 1);
    int count = entryCount(box);
    for (int row = 0; row < rowsShown(box); ++row) {
        int index = s.top + row;
        eRect line(ePoint(area.left() + 2, area.top() + 2 + row * rowHeight),
                   eSize(area.width() - 4, rowHeight));
        bool marked = index == s.cursor;
        uint8_t face = marked ? highlight : fieldGrey;
        uint8_t ink = inkOn(face);
        canvas.fill(line, face);
        canvas.text(eRect(line.origin(), eSize(line.width() - 14, line.height())),
                    box.getList()->entryAt(index)->getText(), ink, face, 0, 6);
        // An up arrow on the first row shows that entries lie above, and a down arrow on the last
        // row shows that entries follow below.
        if (row == 0 && s.top > 0)
            drawArrow(canvas, line.right() - 8, line.top() + rowHeight / 2, false, ink);
        if (row == rowsShown(box) - 1 && index < count - 1)
            drawArrow(canvas, line.right() - 8, line.top() + rowHeight / 2, true, ink);
    }
}

} // namespace host
