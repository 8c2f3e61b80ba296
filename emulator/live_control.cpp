/*
 * Maps the live page's control requests to script command lines. The controls table pairs each
 * path with its command, its single parameter name, a validator for the parameter's value and a
 * usage message. isLiveControl matches paths only. liveControlCommand also checks the query,
 * builds the command and puts the real channel count into the usage it returns.
 */
#include "emulator/live_control.h"

#include "platform/host/core/runtime.h"

#include <cstdlib>

namespace emulator {

namespace {

bool isKey(const std::string& value, size_t) {
    int key;
    return host::keyCode(value, key);
}

bool isChannel(const std::string& value, size_t channels) {
    if (value == "up" || value == "down")
        return true;
    // Allows up to six digits with no leading zero, so strtoul cannot overflow, and "01", "+1" or
    // "-1" are refused. With 40 channels, "40" passes and "41" fails. value is never empty here,
    // since the caller requires at least one character after "channel=".
    if (value.size() > 6 || value[0] == '0' || value.find_first_not_of("0123456789") != value.npos)
        return false;
    unsigned long number = std::strtoul(value.c_str(), nullptr, 10);
    return number >= 1 && number <= channels;
}

bool isOnOrOff(const std::string& value, size_t) {
    return value == "on" || value == "off";
}

bool isPluginName(const std::string& value, size_t) {
    // The leading-dot test refuses ".", ".." and names starting with a dot, while dots later on,
    // as in "a.b", are allowed. The caller ensures value has at least one character.
    return value.size() <= 64 && value[0] != '.' &&
           value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789_-.") == std::string::npos;
}

struct Control {
    const char* path;
    const char* command;
    const char* parameter; // null: none
    // Gets the parameter's value and the channel count; only isChannel uses the count. Null only
    // for the control without a parameter, and then it is never called.
    bool (*valid)(const std::string& value, size_t channels);
    const char* usage;
};

// Each path appears once, and the loops below stop at the first match. The CHANNELS in the /zap
// usage is replaced with the count when a request fails.
const Control controls[] = {
    {"/key", "key", "name", isKey,
     "/key needs name=KEY, KEY one of up, down, left, right, ok, exit, menu, red, green, yellow, "
     "blue, 0-9"},
    {"/zap", "zap", "channel", isChannel, "/zap needs channel=N (1..CHANNELS), up or down"},
    {"/menu", "menu", "state", isOnOrOff, "/menu needs state=on or state=off"},
    {"/plugin", "plugin", "name", isPluginName,
     "/plugin needs name=NAME of letters, digits, '_', '-' and '.'"},
    {"/status", "status", nullptr, nullptr, "/status takes no parameters"},
};

} // namespace

bool isLiveControl(const std::string& path) {
    for (const Control& control : controls)
        if (path == control.path)
            return true;
    return false;
}

bool liveControlCommand(const std::string& target, size_t channels, std::string& command,
                        std::string& error) {
    size_t question = target.find('?');
    std::string path = target.substr(0, question);
    std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    for (const Control& control : controls) {
        if (path != control.path)
            continue;
        command = control.command;
        // For /zap?channel=7 the prefix expected is "channel=", the validator sees "7", and the
        // command becomes "zap 7". A query such as "channel=7&x=1" fails the validator. For
        // /status, any "?", even with nothing after it, makes the request ill-formed.
        std::string expected = control.parameter ? std::string(control.parameter) + "=" : "";
        // One parameter at most, spelt out plainly: no second one, no escapes.
        bool wellFormed = control.parameter
                              ? query.compare(0, expected.size(), expected) == 0 &&
                                    query.size() > expected.size() &&
                                    control.valid(query.substr(expected.size()), channels)
                              : question == std::string::npos;
        if (!wellFormed) {
            error = control.usage;
            size_t placeholder = error.find("CHANNELS");
            // 8 is the length of "CHANNELS".
            if (placeholder != std::string::npos)
                error.replace(placeholder, 8, std::to_string(channels));
            return false;
        }
        if (control.parameter)
            command += " " + query.substr(expected.size());
        return true;
    }
    // Reached only when no control has this path.
    error = "no control " + path + ": the page sends /key, /zap, /menu, /plugin and /status";
    return false;
}

} // namespace emulator
