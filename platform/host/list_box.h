#pragma once
// The entries of a list (a combo box's choices). An entry joins its list when it is constructed
// and leaves it when it is destroyed; a list deletes the entries it still holds when it goes.

#include "platform/host/host_string.h"

class eListBoxBase;
namespace host {
struct ListState;
ListState& listStateOf(const eListBoxBase& list);
} // namespace host

class eListBoxEntry {
  public:
    explicit eListBoxEntry(eListBoxBase* list);
    virtual ~eListBoxEntry();
    // The text the list shows for the entry.
    virtual const eString& getText() const;

  protected:
    eListBoxBase* listBox;
};

class eListBoxBase {
  public:
    eListBoxBase();
    virtual ~eListBoxBase();
    // Adds an entry at the end; holdCurrent keeps the current entry, doRedraw redraws the list.
    void append(eListBoxEntry* entry, bool holdCurrent = false, bool doRedraw = false);
    // Removes an entry without deleting it.
    void take(eListBoxEntry* entry, bool doRedraw = false);
    int getCount() const;
    eListBoxEntry* entryAt(int index) const; // null outside 0..getCount()-1

  private:
    friend host::ListState& host::listStateOf(const eListBoxBase& list);
    host::ListState* state;
};

template <class Entry> class eListBox : public eListBoxBase {};

// A text entry with a key: the plug-in's value behind the text, handed back unchanged.
class eListBoxEntryText : public eListBoxEntry {
  public:
    eListBoxEntryText(eListBox<eListBoxEntryText>* list, const char* text = nullptr,
                      void* key = nullptr, int align = 0, const eString& helpText = eString(),
                      int type = 0);
    const eString& getText() const override;
    void* getKey() const { return entryKey; }
    const eString& getHelpText() const;

  private:
    eString entryText, entryHelpText;
    void* entryKey;
};
