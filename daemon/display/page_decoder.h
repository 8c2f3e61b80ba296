#pragma once
// The teletext page decoder. decodeDataUnit runs on the decoding session's thread: it keeps the
// packets of the wanted page and posts timed commands (page erase, display rows, packet-26
// character placements) to the renderer, whose row interpreter draws them when they fall due.

#include "display/decoding_context.h"
#include "display/render_message.h"

#include <atomic>
#include <cstdint>

// What the page decoder knows about the stream; one per decoding session.
struct PageDecoderState {
    explicit PageDecoderState(const DecodingContext& session) : context(session) {}

    int magazine = 0;       // wanted magazine 1..8
    int page = 0;           // wanted page, magazine << 8 | tens << 4 | units (e.g. 0x888)
    int headerPage = 0;     // page of the last header of the magazine with decimal digits
    int subtitleFlag = 0;   // C6 of the wanted page's last header
    int nationalOption = 0; // C12..C14 of the wanted page's last header
    uint32_t ptsHigh = 0;   // bit 32 of the current PES packet's time stamp
    uint32_t ptsLow = 0;    // bits 31..0; both 0 when the packet had none
    // Rows posted with a Start Box; read by the status report on another thread.
    std::atomic<int> shownRows{0};
    // Where the rows go, and the options they are posted with.
    const DecodingContext context;
};

// One teletext data unit as the PES packet carries it (the bytes after data_unit_length).
// Units with another framing code, an unreadable address or fewer than 44 bytes are dropped;
// bytes beyond 44 are not part of the packet and are not read.
void decodeDataUnit(PageDecoderState& state, const uint8_t* unit, int length);
