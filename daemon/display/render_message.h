#pragma once
// The command record of the renderer. Every request to the screen travels as one of these: timed
// commands by address through the presentation queue to the "[DELAY]" thread, the others are
// carried out at once on the posting thread.

#include <cstdint>

enum RenderCommand : int {
    Release = 0,           // back to the pool
    ClearScreen = 1,       // at once: the whole screen, if it is ours
    DrawRowPinned = 3,     // delay thread, no wait: draw the row, then pin it
    EraseAtPts = 4,        // delay thread at pts: clear rows 0..23
    DrawRowAtPts = 5,      // delay thread at pts: draw the row
    PlaceG2Char = 6,       // delay thread: queue a G2 character placement
    PlaceAccentedChar = 7, // delay thread: queue a G0 character with a diacritical mark
    SetLanguage = 8,       // at once: the decoder's language code (text)
};

constexpr int renderRows = 24;
constexpr int renderColumns = 40;

struct RenderMessage {
    RenderMessage* next; // link in the pending-placement list
    int type;            // a RenderCommand
    int row;             // display row 0..23; -1 for a placement before any active position
    int column;          // 0..39, placements only
    int delay;           // subtitle delay in milliseconds, for packets without a time stamp
    uint32_t generation; // timed commands: the queue's generation when they were posted
    uint32_t clockSteps; // timed commands: the steps back of the clock noticed before posting
    uint64_t pts;        // presentation time in 90 kHz units; 0 = show now
    int value;           // rows: national option; 6: G2 code; 7: mode * 256 + G0 code
    // Rows: 40 seven-bit codes, not terminated. 8: a NUL-terminated string.
    char text[56];
};
