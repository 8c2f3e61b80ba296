// What a frame of the live page costs the emulator's loop: the changed area found, composed over
// the test card and encoded as PNG in its event, for the whole screen (a page that has just
// come) and for two subtitle rows.

#include "emulator/live_events.h"
#include "emulator/screen.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

using namespace emulator;

namespace {

// Two rows of yellow letters on black boxes, as the daemon draws a subtitle.
std::vector<uint8_t> subtitleScreen() {
    std::vector<uint8_t> screen(Screen::bytes, 0);
    for (int line = 461; line < 557; ++line)
        for (int x = 120; x < 600; ++x)
            screen[static_cast<size_t>(line) * Screen::width + x] = (x / 3 + line) % 7 ? 1 : 6;
    return screen;
}

void WholeScreenFrame(benchmark::State& state) {
    std::vector<uint8_t> screen = subtitleScreen();
    size_t bytes = 0;
    for (auto _ : state)
        bytes =
            LiveFrames::frameEvent(screen, {0, 0, Screen::width, Screen::height}, -1, -1).size();
    state.counters["event_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WholeScreenFrame)->Unit(benchmark::kMillisecond);

void SubtitleFrame(benchmark::State& state) {
    std::vector<uint8_t> blank(Screen::bytes, 0), subtitle = subtitleScreen();
    LiveFrames frames;
    LiveFrames::Area area{};
    frames.changedArea(blank, area);
    size_t bytes = 0;
    bool shown = false;
    for (auto _ : state) {
        shown = !shown; // the subtitle comes and goes
        frames.changedArea(shown ? subtitle : blank, area);
        bytes = LiveFrames::frameEvent(shown ? subtitle : blank, area, 1.0, 1.0).size();
    }
    state.counters["event_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SubtitleFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
