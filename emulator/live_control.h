#pragma once
// The control requests of the live page and the script commands they stand for. Nothing else of
// the script language can be reached from a browser (no quit, no snapshot into a folder, no
// waiting command that would hold everything behind it):
//   POST /key?name=KEY            key KEY: up, down, left, right, ok, exit, menu, red, green,
//                                 yellow, blue, 0-9
//   POST /zap?channel=N|up|down   zap N, zap up, zap down
//   POST /menu?state=on|off       menu on, menu off
//   POST /plugin?name=NAME        plugin NAME
//   POST /status                  status

#include <cstddef>
#include <string>

namespace emulator {

// target: the request's path with its query; channels: how many there are. The command line, or
// false with why in error when the request is not one of these, well-formed.
bool liveControlCommand(const std::string& target, size_t channels, std::string& command,
                        std::string& error);
// Whether path (without a query) is one of the controls.
bool isLiveControl(const std::string& path);

} // namespace emulator
