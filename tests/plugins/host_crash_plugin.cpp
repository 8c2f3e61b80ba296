// A plug-in that shows a window and then crashes, as a faulty plug-in would.

#include "platform/host/widgets.h"

extern "C" int plugin_exec(PluginParam*) {
    eWindow window(1);
    window.setText("About to fail");
    window.cmove(ePoint(100, 100));
    window.cresize(eSize(200, 100));
    window.show();
    volatile int* volatile nowhere = nullptr;
    return *nowhere;
}
