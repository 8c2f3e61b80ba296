#pragma once
// How the GUI host enters a plug-in: it loads the shared library from "/var/tuxbox/plugins" and
// calls its plugin_exec on the host's GUI thread. The plug-in's widgets are the host's (the
// classes of widgets.h); every symbol of those classes is resolved from the host at load time.
//
// Texts are translated through the C library with the host's catalogue:
//     dcgettext(hostTextDomain, "Wait", LC_MESSAGES)
// which gives the text back unchanged when no catalogue is installed.

// The host's description of the call; the host passes it, a plug-in need not read it.
struct PluginParam {
    const char* name;    // the plug-in's name in the host's plug-in menu
    const char* library; // the path of the shared library
};

constexpr const char hostTextDomain[] = "enigma";

extern "C" int plugin_exec(PluginParam* parameters);
