#pragma once
// The live page's picture of the screen and the text of its server-sent events.

#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

// "event: NAME", a "data:" line for each line of data, and the empty line that ends an event.
std::string serverSentEvent(const char* name, const std::string& data);
// text as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// Frames of the screen for the page: the area that changed since the last look, composed over
// the test card as the snapshots are and carried as a PNG in a "frame" event:
//     {"x":0,"y":461,"w":720,"h":140,"changed":12.345,"latest":12.401,"png":"<Base64>"}
// "changed" and "latest" are when the emulator noticed the first and the last change the frame
// shows, on its log's clock; a whole screen sent to a page that has just come has neither.
class LiveFrames {
  public:
    struct Area {
        int x, y, w, h;
    };
    // The smallest rectangle in which screen differs from the one the last call saw; false
    // when nothing changed. Remembers screen for the next call.
    bool changedArea(const std::vector<uint8_t>& screen, Area& area);
    // The event for that area of screen; changed < 0: no times. "" when it could not be encoded.
    static std::string frameEvent(const std::vector<uint8_t>& screen, Area area, double changed,
                                  double latest);

  private:
    std::vector<uint8_t> seen;
};

} // namespace emulator
