/*
 * Writes each finished subtitle as it arrives through the sink. write gives it the next number,
 * formats both times and the text as SRT, WebVTT or the plain timed layout, and then, when a
 * picture folder is given, saves its picture under the same number. The first picture that fails
 * stops all later pictures and is kept as failure(). removePictures deletes the files numbered 1
 * to number after a failed run.
 */
#include "subtitle_writer.h"

#include "picture/screen_picture.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Ticks of the 90 kHz clock as hours, minutes, seconds and milliseconds, to the nearest
// millisecond.
void formatTime(int64_t ticks, char separator, char* text, size_t size) {
    // Ninety ticks make one millisecond, and adding 45 rounds to the nearest: 194445 ticks give
    // (194445 + 45) / 90 = 2161 ms, printed as 00:00:02,161 for SRT. The separator is ',' for SRT
    // and '.' for the others.
    int64_t ms = (ticks + 45) / 90;
    std::snprintf(text, size, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 "%c%03" PRId64, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, separator, ms % 1000);
}

// Cue text is markup: the characters that begin a tag or an escape, or could end the cue's
// timing line, are written as escapes.
std::string webVttText(const std::string& text) {
    // Only &, < and > are replaced; the newlines between rows stay, so each row remains a line of
    // the cue.
    std::string escaped;
    for (char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

std::string pictureName(int number) {
    char name[32];
    // Gives names like /0007.png: the leading slash joins the name to the folder, and four digits
    // keep the names in order up to 9999.
    std::snprintf(name, sizeof name, "/%04d.png", number);
    return name;
}

} // namespace

SubtitleWriter::SubtitleWriter(FILE* output, TextFormat textFormat, std::string pictureFolder)
    : out(output), format(textFormat), pictures(std::move(pictureFolder)) {
    if (format == TextFormat::WebVtt)
        std::fputs("WEBVTT\n\n", out);
}

void SubtitleWriter::writeOne(void* self, const Subtitle& subtitle) {
    static_cast<SubtitleWriter*>(self)->write(subtitle);
}

void SubtitleWriter::write(const Subtitle& subtitle) {
    ++number;
    char start[32], end[32];
    if (format == TextFormat::Srt) {
        formatTime(subtitle.start, ',', start, sizeof start);
        formatTime(subtitle.end, ',', end, sizeof end);
        std::fprintf(out, "%d\n%s --> %s\n%s\n\n", number, start, end, subtitle.text.c_str());
    } else if (format == TextFormat::WebVtt) {
        formatTime(subtitle.start, '.', start, sizeof start);
        formatTime(subtitle.end, '.', end, sizeof end);
        std::fprintf(out, "%d\n%s --> %s\n%s\n\n", number, start, end,
                     webVttText(subtitle.text).c_str());
    } else {
        formatTime(subtitle.start, '.', start, sizeof start);
        formatTime(subtitle.end, '.', end, sizeof end);
        // The rows under each other, after the two times.
        std::fprintf(out, "%s  %s  ", start, end);
        for (char c : subtitle.text) {
            std::fputc(c, out);
            // After each newline the next row is indented by the width of both times plus their
            // two-space gaps, so the rows line up under the first: times of 12 characters give 12
            // * 2 + 4 = 28 spaces.
            if (c == '\n')
                std::fprintf(out, "%*s", static_cast<int>(std::strlen(start) * 2 + 4), "");
        }
        std::fputc('\n', out);
    }
    // A subtitle without a picture writes no file but still uses up its number, so the picture
    // names keep matching the entry numbers.
    if (pictures.empty() || !error.empty() || subtitle.picture.empty())
        return;
    std::string why;
    if (!picture::writeScreenPicture(pictures + pictureName(number), subtitle.picture.data(), why,
                                     picture::Backdrop::NeutralGrey))
        error = why;
}

void SubtitleWriter::removePictures() const {
    if (pictures.empty())
        return;
    // Tries every number up to the last one written; a file that was never made simply fails to be
    // removed.
    for (int written = 1; written <= number; ++written)
        std::remove((pictures + pictureName(written)).c_str());
}
