#pragma once
// Rows that the daemon itself pins on the picture: the start-up banner and the fatal error row.
// Both are teletext rows of 40 codes, drawn through the renderer with national option 2.

constexpr int fatalRow = 6;

// Draws a pinned row; false when there is no screen to draw on (no renderer).
bool showPinnedRow(int row, const char* text);
// The same on the way out after a memory fault: drawn at once on this thread, past the pool and
// the delay thread, either of which the faulted thread may have stopped.
void showRowAfterFault(int row, const char* text);
// Unpins and clears a row shown by showPinnedRow.
void removePinnedRow(int row);

// The main loop's hand-over of the configured colour word and vertical-offset index.
void setScreenColour(int colourWord);
void setScreenYOffset(int index);

// The renderer's end at termination: every row cleared, the framebuffer unmapped, the delay thread
// ended and the renderer gone.
void endRenderer();
