#pragma once
// One subtitle as a viewer saw it: the text the screen showed, from when it appeared until it was
// erased or replaced, and optionally the picture of the screen at its fullest.

#include <cstdint>
#include <string>
#include <vector>

struct Subtitle {
    int64_t start = 0; // 90 kHz ticks since the first time stamp decoded
    int64_t end = 0;
    std::string text;             // its rows, top to bottom, joined by newlines
    std::vector<uint8_t> picture; // the screen's pixels, when pictures are wanted
};

// Where finished subtitles go, in order.
class SubtitleSink {
  public:
    using Write = void (*)(void* context, const Subtitle& subtitle);
    SubtitleSink(Write writer, void* context) : writeTo(writer), target(context) {}
    void write(const Subtitle& subtitle) const { writeTo(target, subtitle); }

  private:
    Write writeTo;
    void* target;
};
