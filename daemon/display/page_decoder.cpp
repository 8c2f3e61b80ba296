#include "display/page_decoder.h"

#include "config/settings.h"
#include "display/renderer.h"
#include "display/triplet_trace.h"
#include "teletext/packet_address.h"

namespace {

constexpr uint8_t startBox = 0x0B;

RenderMessage* timedMessage(Renderer& screen, const PageDecoderState& state, int type) {
    RenderMessage* message = screen.allocMessage();
    message->type = type;
    message->pts = static_cast<uint64_t>(state.ptsHigh & 1) << 32 | state.ptsLow;
    message->delay = state.context.options.delay;
    return message;
}

void decodeHeader(PageDecoderState& state, Renderer& screen, const uint8_t* unit, int magazine) {
    teletext::PageHeader header;
    // Time-filling headers with hexadecimal digits do not end the page before them.
    if (!teletext::readPageHeader(unit, magazine, header))
        return;
    state.headerPage = header.page;
    if (state.headerPage != state.page)
        return;
    // An uncorrectable control byte reads as all bits set, as the broadcast intended nothing.
    constexpr int allNationalBits = 7;
    state.subtitleFlag = header.subtitle != 0;
    state.nationalOption = header.nationalOption < 0 ? allNationalBits : header.nationalOption;
    if (header.erasePage != 0)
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
    for (const uint8_t* triplet = unit + 5; triplet + 3 <= unit + teletext::unitLength;
         triplet += 3) {
        uint32_t t = decodeTracedTriplet(triplet);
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

} // namespace

void decodeDataUnit(PageDecoderState& state, const uint8_t* unit, int length) {
    // The magazine is compared before anything else is decoded, since a whole teletext service
    // passes here.
    int magazine = teletext::magazineOf(unit, length);
    if (magazine == 0 || magazine != state.magazine)
        return;
    int packet = teletext::packetOf(unit);
    if (packet < 0)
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
