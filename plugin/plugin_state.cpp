/*
 * The per-call globals start null, and tracing does nothing until plugin_exec sets pluginDebug.
 */
#include "plugin/plugin_state.h"

#include "plugin/debug.h"

#include <cstdarg>
#include <cstdio>

debug* pluginDebug = nullptr;
config* pluginConfig = nullptr;
version* pluginVersion = nullptr;
const char* pluginDaemonProgram = nullptr;

const char* const pluginVersionText = "0.42";

void pluginTrace(const char* format, ...) {
    if (!pluginDebug)
        return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    // Longer lines are cut to 1023 bytes, and the line is then passed through "%s", so any percent
    // signs in it print as they are.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    pluginDebug->output("%s", line);
}
