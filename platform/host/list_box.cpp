/*
 * Keeps a list's entries as a vector of raw pointers in ListState, and each call takes the host
 * lock. An entry's constructor appends it and its destructor takes it out, so the vector follows
 * the entries' lifetimes. The list's destructor sets dying first, so the entries it deletes leave
 * the vector alone. When the list has an owner widget, a change redraws it, and take() pulls the
 * owner's cursor, top row and current entry back inside the shorter list.
 */
#include "platform/host/list_box.h"

#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

#include <algorithm>

using namespace host;

// A null list makes a free-standing entry that joins no list and, with listBox null, leaves none
// when destroyed.
eListBoxEntry::eListBoxEntry(eListBoxBase* list) : listBox(list) {
    if (list)
        list->append(this, false, false);
}

eListBoxEntry::~eListBoxEntry() {
    if (listBox)
        listBox->take(this, false);
}

// A plain entry has no text; the function-local static gives a reference that stays valid after
// the call returns.
const eString& eListBoxEntry::getText() const {
    static const eString none;
    return none;
}

eListBoxBase::eListBoxBase() : state(new ListState) {}

eListBoxBase::~eListBoxBase() {
    HostLock lock;
    state->dying = true;
    // The loop walks a copy, and dying makes each entry's take() return early, so deleting entries
    // never changes the vector being walked.
    std::vector<eListBoxEntry*> entries = state->entries;
    for (eListBoxEntry* entry : entries)
        delete entry;
    delete state;
}

void eListBoxBase::append(eListBoxEntry* entry, bool, bool doRedraw) {
    HostLock lock;
    state->entries.push_back(entry);
    if (doRedraw && state->owner)
        invalidate(*state->owner);
}

void eListBoxBase::take(eListBoxEntry* entry, bool) {
    HostLock lock;
    if (state->dying)
        return;
    std::vector<eListBoxEntry*>& entries = state->entries;
    // Erase-remove drops every occurrence of the entry; an entry that is not in the list changes
    // nothing.
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    if (!state->owner)
        return;
    // The combo box must not keep an entry that is gone, nor mark a place past the end.
    WidgetState& box = stateOf(*state->owner);
    invalidate(*state->owner);
    if (box.current == entry)
        box.current = nullptr;
    int count = static_cast<int>(entries.size());
    // With 5 entries left the cursor stays at most 4, and with none it stays at 0. The top row
    // stays at most count - shownEntries and never below 0, so a box showing 3 rows of 5 entries
    // starts at row 2 at the latest.
    box.cursor = std::min(box.cursor, std::max(count - 1, 0));
    box.top = std::min(box.top, std::max(count - box.shownEntries, 0));
    if (count == 0)
        box.open = false;
    invalidate(*state->owner);
}

int eListBoxBase::getCount() const {
    HostLock lock;
    return static_cast<int>(state->entries.size());
}

eListBoxEntry* eListBoxBase::entryAt(int index) const {
    HostLock lock;
    if (index < 0 || index >= static_cast<int>(state->entries.size()))
        return nullptr;
    return state->entries[static_cast<size_t>(index)];
}

eListBoxEntryText::eListBoxEntryText(eListBox<eListBoxEntryText>* list, const char* text, void* key,
                                     int, const eString& helpText, int)
    : eListBoxEntry(list), entryText(text ? text : ""), entryHelpText(helpText), entryKey(key) {
    // The base constructor has already appended the entry without a redraw; this redraws the
    // owning widget so the new text appears.
    HostLock lock;
    if (list && listStateOf(*list).owner)
        invalidate(*listStateOf(*list).owner);
}

const eString& eListBoxEntryText::getText() const {
    return entryText;
}

const eString& eListBoxEntryText::getHelpText() const {
    return entryHelpText;
}
