#pragma once
// A plug-in that crashes in plugin_exec takes the host down with it, as on the receiver. The
// emulator then says which plug-in crashed and how on standard error, and ends with the status
// 128 + the signal's number. A crash anywhere else is left to whatever handled it before.

#include <string>

namespace emulator {

// Installs the handlers (once per process) and an alternate signal stack for the calling
// thread, the host's (one thread only), so that a plug-in that overflows its stack is reported
// too.
void watchForPluginCrashes();

// While one lives, a crash on the thread that made it is the plug-in's.
class PluginCall {
  public:
    explicit PluginCall(const std::string& name);
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;
};

} // namespace emulator
