#pragma once
// Static text, and the status bar that shows the focused control's help text.

#include "platform/host/widget.h"

class eLabel : public eDecoWidget {
  public:
    // flags: 0 left-aligned text, 1 centred, 2 right-aligned; always centred vertically.
    eLabel(eWidget* parent, int flags = 0, int takeFocus = 0, const char* decoration = "eLabel");
    // The colour key symbol drawn at the left: "red", "green", "yellow" or "blue".
    void setShortcutPixmap(const eString& colour);
    void redrawWidget(eCanvas& canvas, const eRect& area) override;
};

// Shows the help text of the focused control of its window, or its own text when that control
// has none.
class eStatusBar : public eLabel {
  public:
    eStatusBar(eWidget* parent, const char* decoration = "eStatusBar");
    void redrawWidget(eCanvas& canvas, const eRect& area) override;
};
