#pragma once
// A message with a title, centred on the screen. flags: 1 adds an OK button (exec() then waits
// for OK and returns 1, or -1 after exit); 16 draws the information symbol, 32 the attention
// symbol. A box without a button is shown while work runs and taken away by hide().
// defaultButton 1 puts the focus on OK; timeout, in seconds, ends exec() with -1 (0: never).

#include "platform/host/window.h"

class eMessageBox : public eWindow {
  public:
    enum { buttonOk = 1, iconInformation = 16, iconAttention = 32 };
    eMessageBox(eString message, eString title, int flags = buttonOk, int defaultButton = 1,
                int timeout = 0);
    ~eMessageBox() override;
    void redrawWidget(eCanvas& canvas, const eRect& area) override;
};
