#pragma once
// The receiver's paths through which the daemon, its settings plug-in and the GUI host find and
// signal one another: every program that names one of them includes this header.

constexpr const char* pidFilePath = "/tmp/quilp_text.pid";
constexpr const char* statusFilePath = "/tmp/quilp_text.status";
constexpr const char* suspendMarkerPath = "/tmp/suspend_quilp_text";
constexpr const char* killScriptPath = "/var/bin/kill_quilp_text";
constexpr const char* rereadScriptPath = "/var/bin/cfg_quilp_text";
