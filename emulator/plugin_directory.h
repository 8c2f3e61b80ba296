#pragma once
// The root's plug-in folder "/var/tuxbox/plugins": each plug-in is a shared library with a
// descriptor NAME.cfg beside it that names it for the host's plug-in menu, one "key=value" a
// line ("#" starts a comment):
//     name=Subtitle settings          the text in the plug-in menu (default: NAME)
//     description=Start, stop, set up   shown on the menu's status bar (optional)
//     library=quilp_text_setup.so     the library, in the same folder (default: NAME.so)
// NAME, the descriptor's file name without ".cfg", is what the "plugin" command takes.

#include <string>
#include <vector>

namespace emulator {

struct PluginDescriptor {
    std::string name;  // NAME
    std::string title; // the menu's text
    std::string description;
    std::string library; // the library's path on this machine
};

constexpr const char* pluginFolder = "/var/tuxbox/plugins";

// Reads ROOT/var/tuxbox/plugins/NAME.cfg; false with the reason in error.
bool readPluginDescriptor(const std::string& root, const std::string& name,
                          PluginDescriptor& descriptor, std::string& error);
// Every plug-in whose descriptor reads, by NAME.
std::vector<PluginDescriptor> listPlugins(const std::string& root);

// Links the library into the root's plug-in folder and writes a descriptor for it unless one
// is there already.
bool installPlugin(const std::string& root, const std::string& library, std::string& error);
// Links the daemon built beside quilp_emu as the root's "/var/bin/quilp_text".
bool installDaemon(const std::string& root, std::string& error);

} // namespace emulator
