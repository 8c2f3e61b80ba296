#pragma once
// Push buttons and check boxes. A button's `selected` signal fires when the user presses OK on
// it or its shortcut key; connect a dialog's handler with
//     button->selected.connect(sigc::mem_fun(*this, &myDialog::handler));

#include "platform/host/label.h"

#include <sigc++/signal.h>

class eButton : public eLabel {
  public:
    // caption: a label that names the button beside it, or null.
    eButton(eWidget* parent, eLabel* caption = nullptr, int takeFocus = 1,
            const char* decoration = "eButton");
    int keyDown(int key) override;
    int eventHandler(const eWidgetEvent& event) override;
    void redrawWidget(eCanvas& canvas, const eRect& area) override;

    sigc::signal<void()> selected;
};

// A switch: OK toggles it, and then `selected` fires.
class eCheckbox : public eButton {
  public:
    // checked: the initial state, 0 or 1; boxRight: the box stands right of the text.
    eCheckbox(eWidget* parent, int checked = 0, int takeFocus = 1, bool boxRight = false,
              const char* decoration = "eCheckBox");
    void setCheck(int checked);
    int isChecked() const { return ischecked; } // 0 or 1
    int eventHandler(const eWidgetEvent& event) override;
    void redrawWidget(eCanvas& canvas, const eRect& area) override;

  private:
    int ischecked;
};
