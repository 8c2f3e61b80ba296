#pragma once
// The plug-in's texts in the GUI host's language, and the box that stays on the screen while the
// plug-in works (the host's interface is blocked meanwhile, so the viewer sees why).

#include "platform/host/widgets.h"

// The host's translation of text, from its catalogue; the text itself when there is none.
eString translated(const char* text);

// A message box without a button, titled "Message", shown from construction until hide().
class WorkBox : public eMessageBox {
  public:
    explicit WorkBox(const char* message);
};
