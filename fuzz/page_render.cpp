// The page decoder, the row interpreter and the renderer together: the teletext data units of a
// page decoded and drawn at once into screen memory of exactly its size, so that a pixel written
// outside it is caught. The screen geometry (the receiver's own, tiny ones, odd widths, memory
// that ends before the screen does) and the user's settings (cell width, colours, offset,
// national-option patches) come from the input, and the input may paint over the probe pixels as
// a menu would.
//
// Input: geometry, cell width, colour, offset index, switches, language, magazine and page byte,
// then commands: a data unit (44 bytes), a painted pixel, a row operation or a change of
// settings.

#include "daemon_state.h"
#include "fuzz_input.h"

#include "config/settings.h"
#include "display/page_decoder.h"
#include "display/renderer.h"
#include "font/glyph_index.h"
#include "teletext/packet_address.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct Geometry {
    int width, height;
    size_t length; // bytes of screen memory; 0: the whole screen
};

constexpr Geometry geometries[] = {
    {720, 576, 0},              // the receiver's own
    {720, 576, 720 * 300 + 17}, // memory ends within a line, above the lowest rows
    {720, 576, 719},            // not even one line: nothing can be drawn
    {1, 1, 0},
    {7, 3, 0},
    {13, 600, 0},
    {333, 201, 0},
    {721, 577, 0},
    {560, 1000, 0}, // taller than the lines rows may reach
    {1024, 50, 0},
};

// Every cell reported drawn lies in the grid and shows glyphs that exist; every row cleared is
// one of the 24.
void checkCell(void*, int row, int column, int glyph, int overlay, uint32_t) {
    if (row < 0 || row >= renderRows || column < 0 || column >= renderColumns || glyph < 0 ||
        glyph >= glyphCount || overlay < 0 || overlay >= glyphCount)
        __builtin_trap();
}

void checkRow(void*, int row) {
    if (row < 0 || row >= renderRows)
        __builtin_trap();
}

const char* const languages[] = {"fra", "dan", "nor", "deu", "swe", "pmt", ""};

void setSwitches(Settings& options, uint8_t bits) {
    options.avoidFrames = bits & 1;
    options.fraPatch = (bits >> 1) & 1;
    options.danPatch = (bits >> 2) & 1;
    options.norPatch = (bits >> 3) & 1;
    options.syncText = (bits >> 4) & 1;
    options.delay = (bits >> 5) & 1 ? 2000 : 0;
}

// A colour from the table, or any word at all.
int colourWord(fuzzing::FuzzInput& in) {
    uint8_t choice = in.byte();
    return choice & 0x80 ? static_cast<int>(in.longWord()) : colourTable[choice % 10];
}

void changeSettings(Renderer& screen, Settings& options, fuzzing::FuzzInput& in) {
    switch (in.pick(4)) {
    case 0:
        options.charWidth = 10 + static_cast<int>(in.pick(12)); // beyond 13..18 on both sides
        break;
    case 1:
        screen.setColour(colourWord(in));
        break;
    case 2:
        screen.setYOffset(static_cast<int8_t>(in.byte()));
        break;
    default:
        setSwitches(options, in.byte());
    }
}

void rowOperation(Renderer& screen, fuzzing::FuzzInput& in) {
    int row = static_cast<int8_t>(in.byte()); // rows outside 0..23 too
    switch (in.pick(4)) {
    case 0:
        screen.clearRow(row);
        break;
    case 1:
        screen.releaseRow(row, in.byte() & 1);
        break;
    case 2:
        screen.clearScreen();
        break;
    default: {
        RenderMessage* message = screen.allocMessage();
        message->type = DrawRowPinned;
        message->row = row;
        message->value = in.byte();
        std::vector<uint8_t> codes = in.takePadded(renderColumns);
        std::copy(codes.begin(), codes.end(), message->text);
        screen.postMessage(message);
    }
    }
}

void paintPixel(uint8_t* memory, size_t length, fuzzing::FuzzInput& in) {
    size_t at = in.longWord();
    uint8_t value = in.byte();
    if (at < length)
        memory[at] = value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::resetDaemonState();
    fuzzing::FuzzInput in(data, size);
    const Geometry& geometry = geometries[in.pick(std::size(geometries))];
    size_t length =
        geometry.length ? geometry.length : static_cast<size_t>(geometry.width) * geometry.height;
    std::unique_ptr<uint8_t[]> memory(new uint8_t[length]());
    ScreenObserver observer;
    observer.cellDrawn = checkCell;
    observer.rowCleared = checkRow;
    Settings options;
    Renderer screen(options, memory.get(), geometry.width, geometry.height, observer, length);

    options.charWidth = 10 + static_cast<int>(in.pick(12));
    screen.setColour(colourWord(in));
    screen.setYOffset(static_cast<int8_t>(in.byte()));
    setSwitches(options, in.byte());
    screen.setLanguage(languages[in.pick(std::size(languages))]);
    PageDecoderState decoder({screen, options});
    decoder.magazine = 1 + static_cast<int>(in.pick(8));
    decoder.page = decoder.magazine << 8 | in.byte();

    while (!in.empty()) {
        switch (in.pick(8)) {
        case 0:
            changeSettings(screen, options, in);
            break;
        case 1:
            rowOperation(screen, in);
            break;
        case 2:
            paintPixel(memory.get(), length, in);
            break;
        default: {
            std::vector<uint8_t> unit = in.takePadded(teletext::unitLength);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[teletext::unitLength]);
            std::copy(unit.begin(), unit.end(), exact.get());
            decodeDataUnit(decoder, exact.get(), teletext::unitLength);
        }
        }
    }
    screen.shutDown();
    return 0;
}
