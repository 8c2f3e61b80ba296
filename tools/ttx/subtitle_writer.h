#pragma once
// Writes finished subtitles: as SRT (numbered, times as 00:00:02,160 --> 00:00:07,120), as
// WebVTT (its header, then cues timed 00:00:02.160 --> 00:00:07.120) or as plain text with times,
// all UTF-8, and optionally one PNG picture per subtitle, numbered like the entries, of the screen
// as the receiver showed it.

#include "subtitle.h"

#include <cstdio>
#include <string>

enum class TextFormat { Srt, WebVtt, Timed };

class SubtitleWriter {
  public:
    // pictureFolder empty: no pictures. A WebVTT header is written at once.
    SubtitleWriter(FILE* out, TextFormat format, std::string pictureFolder);
    SubtitleSink sink() { return SubtitleSink(writeOne, this); }

    // The first failure to write, or empty.
    const std::string& failure() const { return error; }
    // Removes the pictures written, after a run that failed.
    void removePictures() const;

  private:
    static void writeOne(void* self, const Subtitle& subtitle);
    void write(const Subtitle& subtitle);

    FILE* out;
    TextFormat format;
    std::string pictures;
    int number = 0;
    std::string error;
};
