/*
 * Builds the text the live page receives: server-sent events, JSON strings and frames of the
 * screen. LiveFrames keeps the last screen it compared in seen. changedArea finds the bounding box
 * of the bytes that differ and then replaces seen. frameEvent composes that box, encodes it as PNG
 * and carries it in Base64 inside a "frame" event.
 */
#include "emulator/live_events.h"

#include "common/base64.h"
#include "emulator/event_log.h"
#include "emulator/screen.h"
#include "emulator/web_server.h"
#include "picture/png_file.h"
#include "picture/screen_picture.h"

#include <algorithm>
#include <cstring>

namespace emulator {

std::string serverSentEvent(const char* name, const std::string& data) {
    std::string event = std::string("event: ") + name + "\n";
    size_t start = 0;
    for (;;) {
        // Each CR, LF or CRLF in data starts a new data line, since one data line cannot hold a
        // break. "a\r\nb" gives "data: a" and "data: b", and empty data still gives one "data: "
        // line.
        size_t end = data.find_first_of("\r\n", start);
        event += "data: " + data.substr(start, end - start) + "\n";
        if (end == std::string::npos)
            break;
        start = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return event + "\n";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool LiveFrames::changedArea(const std::vector<uint8_t>& screen, Area& area) {
    constexpr int width = Screen::width;
    // A size difference, which includes the first call with seen still empty, sends the whole
    // screen. The screen is taken as one byte per column and width bytes per line.
    if (seen.size() != screen.size()) {
        seen = screen;
        area = Area{0, 0, width, Screen::height};
        return true;
    }
    int top = -1, bottom = -1, left = width, right = -1;
    for (int line = 0; line < Screen::height; ++line) {
        const uint8_t* now = screen.data() + line * width;
        const uint8_t* before = seen.data() + line * width;
        if (std::memcmp(now, before, width) == 0)
            continue;
        if (top < 0)
            top = line;
        bottom = line;
        int first = 0, last = width - 1;
        // Both scans stop within the line because memcmp has just found a difference there.
        while (now[first] == before[first])
            ++first;
        while (now[last] == before[last])
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return false;
    seen = screen;
    area = Area{left, top, right - left + 1, bottom - top + 1};
    return true;
}

std::string LiveFrames::frameEvent(const std::vector<uint8_t>& screen, Area area, double changed,
                                   double latest) {
    std::string png, error;
    if (!picture::encodePng(picture::composeScreen(screen.data(), area.x, area.y, area.w, area.h),
                            area.w, area.h, true, png, error)) {
        // A failed encoding is logged, and the empty result means no event is sent.
        eventLog.event("live: %s", error.c_str());
        return "";
    }
    char head[160];
    // snprintf returns how much it wrote, and the times are appended at that offset only when
    // changed is 0 or more.
    int length = std::snprintf(head, sizeof head, "{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,", area.x,
                               area.y, area.w, area.h);
    if (changed >= 0)
        std::snprintf(head + length, sizeof head - length, "\"changed\":%.3f,\"latest\":%.3f,",
                      changed, latest);
    return serverSentEvent("frame", head + ("\"png\":\"" + encodeBase64(png) + "\"}"));
}

} // namespace emulator
