#pragma once
// Writes finished subtitles: as SRT (numbered, times as 00:00:02,160 --> 00:00:07,120) or as
// plain text with times, both UTF-8, and optionally one PNG picture per subtitle, numbered like
// the SRT entries, of the screen as the receiver showed it.

#include "subtitle.h"

#include <cstdio>
#include <string>

enum class TextFormat { Srt, Timed };

class SubtitleWriter {
  public:
    // pictureFolder empty: no pictures.
    SubtitleWriter(FILE* out, TextFormat format, std::string pictureFolder);
    SubtitleSink sink() { return SubtitleSink(writeOne, this); }

    // The first failure to write, or empty.
    const std::string& failure() const { return error; }

  private:
    static void writeOne(void* self, const Subtitle& subtitle);
    void write(const Subtitle& subtitle);

    FILE* out;
    TextFormat format;
    std::string pictures;
    int number = 0;
    std::string error;
};
