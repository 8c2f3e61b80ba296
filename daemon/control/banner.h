#pragma once
// The start-up banner: the daemon's name and version pinned on the picture for a few seconds.

// Phase 0 shows it and schedules its removal after 12 seconds; phase 1 removes it if it is shown.
void intro(int phase);
// The row the banner stands in for a vertical-offset index: 5 minus half the index.
int introRowFor(int yOffsetIndex);
