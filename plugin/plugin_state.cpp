#include "plugin/plugin_state.h"

#include "plugin/debug.h"

debug* pluginDebug = nullptr;
config* pluginConfig = nullptr;
version* pluginVersion = nullptr;
const char* pluginDaemonProgram = nullptr;

const char* const pluginVersionText = "0.42";

void pluginTrace(const char* text) {
    if (pluginDebug)
        pluginDebug->output("%s", text);
}
