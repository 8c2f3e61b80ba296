#include "display/page_decoder.h"

#include "config/settings.h"
#include "display/hamming.h"
#include "display/renderer.h"

namespace {

constexpr uint8_t framingCode = 0xE4;
constexpr uint8_t startBox = 0x0B;

RenderMessage* timedMessage(Renderer& screen, const PageDecoderState& state, int type) {
    RenderMessage* message = screen.allocMessage();
    message->type = type;
    message->pts = static_cast<uint64_t>(state.ptsHigh & 1) << 32 | state.ptsLow;
    message->delay = state.context.options.delay;
    return message;
}

void decodeHeader(PageDecoderState& state, Renderer& screen, const uint8_t* unit, int magazine) {
    uint8_t units = hamming84(unit[4]);
    uint8_t tens = hamming84(unit[5]);
    // Time-filling headers with hexadecimal digits do not end the page before them.
    if (units > 9 || tens > 9)
        return;
    state.headerPage = magazine << 8 | tens << 4 | units;
    if (state.headerPage != state.page)
        return;
    // An uncorrectable control byte reads as all bits set, as the broadcast intended nothing.
    uint8_t s2 = hamming84(unit[7]);
    uint8_t s4 = hamming84(unit[9]);
    uint8_t c = hamming84(unit[11]);
    state.subtitleFlag = (s4 >> 3) & 1;
    state.nationalOption = ((c >> 1) & 1) * 4 + ((c >> 2) & 1) * 2 + ((c >> 3) & 1);
    if (s2 & 8)
        screen.postMessage(timedMessage(screen, state, EraseAtPts));
}

void decodeDisplayRow(PageDecoderState& state, Renderer& screen, const uint8_t* unit, int packet) {
    if (state.subtitleFlag == 0)
        return;
    RenderMessage* message = timedMessage(screen, state, DrawRowAtPts);
    message->row = packet - 1;
    message->value = state.nationalOption;
    bool boxed = false;
    for (int i = 0; i < renderColumns; ++i) {
        uint8_t code = parity7(unit[4 + i]);
        message->text[i] = static_cast<char>(code);
        boxed |= code == startBox;
    }
    screen.postMessage(message);
    if (boxed)
        state.shownRows.fetch_add(1, std::memory_order_relaxed);
}

void decodeEnhancements(PageDecoderState& state, Renderer& screen, const uint8_t* unit) {
    int activeRow = 0;
    // 13 triplets follow the designation code.
    for (const uint8_t* triplet = unit + 5; triplet + 3 <= unit + dataUnitLength; triplet += 3) {
        uint32_t t = hamming2418(triplet);
        int address = t & 0x3F;
        int mode = (t >> 6) & 0x1F;
        int data = (t >> 11) & 0x7F;
        if (address == 63 && mode == 31) // termination, and the form of an unreadable triplet
            return;
        if (address < 40) {
            int type = mode == 15 ? PlaceG2Char : mode >= 17 ? PlaceAccentedChar : Release;
            if (type == Release) // other column modes are not shown
                continue;
            RenderMessage* message = timedMessage(screen, state, type);
            message->row = activeRow - 1;
            message->column = address;
            message->value = type == PlaceG2Char ? data : mode * 256 + data;
            screen.postMessage(message);
        } else if (mode == 4) { // Set Active Position
            activeRow = address == 40 ? 24 : address - 40;
        }
    }
}

// The address of a unit of the wanted magazine; false for any other unit. The magazine is
// compared before anything else is decoded, since a whole teletext service passes here.
bool readAddress(const uint8_t* unit, int length, int wantedMagazine, int& magazine, int& packet) {
    if (!unit || length < dataUnitLength || unit[1] != framingCode)
        return false;
    uint8_t a = hamming84(unit[2]);
    if (a == 255)
        return false;
    magazine = (a & 7) == 0 ? 8 : a & 7;
    if (magazine != wantedMagazine)
        return false;
    uint8_t b = hamming84(unit[3]);
    if (b == 255)
        return false;
    packet = (a >> 3) | (b << 1);
    return true;
}

} // namespace

bool isHeaderOfPage(const uint8_t* unit, int length, int page) {
    int magazine, packet;
    if (!readAddress(unit, length, page >> 8, magazine, packet) || packet != 0)
        return false;
    uint8_t units = hamming84(unit[4]);
    uint8_t tens = hamming84(unit[5]);
    return (magazine << 8 | tens << 4 | units) == page;
}

void decodeDataUnit(PageDecoderState& state, const uint8_t* unit, int length) {
    int magazine, packet;
    if (!readAddress(unit, length, state.magazine, magazine, packet))
        return;
    Renderer& screen = state.context.screen;
    if (packet == 0) {
        decodeHeader(state, screen, unit, magazine);
        return;
    }
    // Rows belong to the last header of their magazine.
    if (state.headerPage != state.page)
        return;
    if (packet <= 23)
        decodeDisplayRow(state, screen, unit, packet);
    else if (packet == 26)
        decodeEnhancements(state, screen, unit);
}
