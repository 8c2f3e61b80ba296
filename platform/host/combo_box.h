#pragma once
// A drop-down choice: OK opens its list of entries (scrolling when there are more than it shows
// at once), up and down move through it, OK takes the marked entry, exit leaves it unchanged.

#include "platform/host/button.h"
#include "platform/host/list_box.h"

class eComboBox : public eButton {
  public:
    // shownEntries: how many entries the open list shows at once; caption as for eButton.
    eComboBox(eWidget* parent, int shownEntries = 5, eLabel* caption = nullptr, int takeFocus = 1,
              const char* decoration = "eComboBox");
    ~eComboBox() override;
    // The list that the box's entries are constructed in. Inline, like the entries' keys and a
    // check box's state: a plug-in reads them without calling into the host.
    eListBox<eListBoxEntryText>* getList() const { return listbox; }
    // Makes an entry of the list current; sendSelected also fires `selected`.
    void setCurrent(const eListBoxEntryText* entry, bool sendSelected = false);
    // The current entry, or null when none has been made current.
    eListBoxEntryText* getCurrent();

    int keyDown(int key) override;
    int eventHandler(const eWidgetEvent& event) override;
    void lostFocus() override;
    void redrawWidget(eCanvas& canvas, const eRect& area) override;

  private:
    eListBox<eListBoxEntryText>* listbox;
};
