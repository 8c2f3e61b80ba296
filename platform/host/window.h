#pragma once
// A top-level window: a title bar and a frame around its client area (decorated 1), or the
// client area alone (decorated 0). Dialogs derive from it.

#include "platform/host/widget.h"

class eWindow : public eWidget {
  public:
    explicit eWindow(int decorated = 1);
    ~eWindow() override;
    // Colour keys go to the control with that shortcut before the focused control sees them.
    int eventFilter(const eWidgetEvent& event) override;
    // Up, down, left and right move the focus; exit ends exec().
    int eventHandler(const eWidgetEvent& event) override;
    void redrawWidget(eCanvas& canvas, const eRect& area) override;
    void eraseBackground(eCanvas& canvas, const eRect& area) override;
};
