#include "display/screen_rows.h"

// The framebuffer renderer is not part of this build yet: there is no screen to pin rows on.
bool showPinnedRow(int, const char*) { return false; }

void removePinnedRow(int) {}

void setScreenColour(int) {}

void setScreenYOffset(int) {}
