#include "subtitle_writer.h"

#include "emulator/snapshot.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

namespace {

// Ticks of the 90 kHz clock as hours, minutes, seconds and milliseconds, to the nearest
// millisecond.
void formatTime(int64_t ticks, char separator, char* text, size_t size) {
    int64_t ms = (ticks + 45) / 90;
    std::snprintf(text, size, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 "%c%03" PRId64, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, separator, ms % 1000);
}

} // namespace

SubtitleWriter::SubtitleWriter(FILE* output, TextFormat textFormat, std::string pictureFolder)
    : out(output), format(textFormat), pictures(std::move(pictureFolder)) {}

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
    } else {
        formatTime(subtitle.start, '.', start, sizeof start);
        formatTime(subtitle.end, '.', end, sizeof end);
        // The rows under each other, after the two times.
        std::fprintf(out, "%s  %s  ", start, end);
        for (char c : subtitle.text) {
            std::fputc(c, out);
            if (c == '\n')
                std::fprintf(out, "%*s", static_cast<int>(std::strlen(start) * 2 + 4), "");
        }
        std::fputc('\n', out);
    }
    if (pictures.empty() || !error.empty() || subtitle.picture.empty())
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", number);
    std::string why;
    if (!emulator::writeSnapshot(pictures + name, subtitle.picture.data(), why,
                                 emulator::Backdrop::NeutralGrey))
        error = why;
}
