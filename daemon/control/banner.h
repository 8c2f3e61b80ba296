#pragma once
// The start-up banner: the daemon's name and version pinned on the picture for a few seconds.

// Shows it and schedules its removal after bannerSeconds.
void showBanner();
// Removes it if it is shown.
void removeBanner();
// The row the banner stands in for a vertical-offset index: 5 minus half the index.
int introRowFor(int yOffsetIndex);
