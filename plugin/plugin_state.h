#pragma once
// What every part of the plug-in reaches during one call of plugin_exec: the call's trace,
// configuration and version objects (null outside a call), and the plug-in's constants.

class debug;
class config;
class version;

extern debug* pluginDebug;
extern config* pluginConfig;
extern version* pluginVersion;
// The daemon program in use for the call, as a host path (see find_daemon_program).
extern const char* pluginDaemonProgram;

// The plug-in's own version; the About page compares the installed daemon's with it.
extern const char* const pluginVersionText;

// Traces one line, printf-style, through the call's trace object, when there is one.
void pluginTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
