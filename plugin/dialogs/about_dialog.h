#pragma once
// The About window: the installed daemon's version, the update server's answer, the daemon's
// status report and the contact lines, one text line per label.

#include "platform/host/widgets.h"
#include "plugin/about_page.h"

class aboutDialog : public eWindow {
  public:
    // The empty window.
    aboutDialog();
    ~aboutDialog() override;

    // Shows text (empty for null) on line i, 0 to 15.
    void output(int i, const char* text);

  private:
    eLabel* lines[aboutLineCount];
};
