// A plug-in built for a host that has more than this one: it needs a host function that the
// emulator does not have.

#include "platform/host/widgets.h"

int eHostNewerFeature(eWidget* widget);

extern "C" int plugin_exec(PluginParam*) {
    eWindow window(1);
    return eHostNewerFeature(&window);
}
