#pragma once
// The plug-in's texts in the GUI host's language, and its message boxes: the box that stays on
// the screen while the plug-in works (the host's interface is blocked meanwhile, so the viewer
// sees why) and the boxes that wait for the viewer's OK. The boxes are the host's own message
// box, used as it is: the plug-in derives nothing from it.

#include "platform/host/widgets.h"

struct FileFailure;

// The host's translation of text, from its catalogue; the text itself when there is none.
eString translated(const char* text);

// A message box without a button, titled "Message", shown from construction until hide().
class WorkBox {
  public:
    explicit WorkBox(const char* message);
    void hide() { box.hide(); }

  private:
    eMessageBox box;
};

// Shows a box that waits for the viewer's OK.
void show_notice(const eString& message, const eString& title);
// Tells the viewer which file kept a change from being made, and why; nothing was changed.
void report_unchanged(const FileFailure& failure);
