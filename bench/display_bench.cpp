// Cost of the two hot paths of subtitle display: decoding one teletext data unit, and drawing
// one boxed double-height row into a 720 x 576 picture.

#include "config/settings.h"
#include "display/page_decoder.h"
#include "display/renderer.h"
#include "display/row_interpreter.h"
#include "teletext/hamming.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

// A display row of magazine 8 whose header page is not the wanted one: decoded up to the page
// test, the common case on a full teletext service.
std::vector<uint8_t> rowUnit() {
    static const uint8_t hamming[16] = {0xA8, 0x40, 0x92, 0x7A, 0x26, 0xCE, 0x1C, 0xF4,
                                        0x0B, 0xE3, 0x31, 0xD9, 0x85, 0x6D, 0xBF, 0x57};
    std::vector<uint8_t> unit(44);
    unit[1] = 0xE4;
    unit[2] = hamming[0 | 1 << 3]; // magazine 8 (0), packet 20
    unit[3] = hamming[10];
    for (int i = 4; i < 44; ++i) {
        uint8_t code = static_cast<uint8_t>('a' + i % 26);
        unit[i] =
            reverseBits(static_cast<uint8_t>(code | (__builtin_popcount(code) % 2 ? 0 : 0x80)));
    }
    return unit;
}

void DecodeDataUnit(benchmark::State& state) {
    std::vector<uint8_t> unit = rowUnit();
    Settings options;
    Renderer screen(options, nullptr, 0, 0, ScreenObserver{}); // draws nothing
    PageDecoderState decoder({screen, options});
    decoder.magazine = 8;
    decoder.page = 0x889;
    decoder.headerPage = 0x888;
    for (auto _ : state) {
        decodeDataUnit(decoder, unit.data(), 44);
        benchmark::ClobberMemory();
    }
    state.SetLabel("ns per data unit");
}
BENCHMARK(DecodeDataUnit);

void DrawRow(benchmark::State& state) {
    std::vector<uint8_t> pixels(720 * 576);
    Settings options;
    Renderer screen(options, pixels.data(), 720, 576);
    screen.setColour(-1);
    RenderMessage message{};
    message.type = DrawRowAtPts;
    message.row = 19;
    const char text[] = "\x0d\x0b\x03"
                        "Un train met dix secondes pour d\x23passer";
    std::memcpy(message.text, text, renderColumns);
    for (auto _ : state) {
        interpretRow(screen, message);
        benchmark::ClobberMemory();
    }
    state.SetLabel("ns per boxed double-height row of 40 cells");
}
BENCHMARK(DrawRow);

} // namespace

BENCHMARK_MAIN();
