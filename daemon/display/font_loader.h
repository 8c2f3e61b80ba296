#pragma once
// The glyph tables every character cell is drawn from: one of 24 rows per glyph for normal
// cells and one of 48 rows for double-height cells. The built-in font is in place before main
// runs; a font file named in the configuration may replace one of the two tables, loaded by a
// short-lived thread so that start-up never waits for the disk.
// A glyph row is one 16-bit word, drawn as font/glyph_cell.h says.

#include "font/builtin_font.h"
#include "font/glyph_index.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

class FontLoader {
  public:
    // Starts with the built-in font; needs no code to run, so it is usable from the first
    // instruction of the process.
    constexpr FontLoader() : normal(builtInNormalGlyphs.words), tall(builtInTallGlyphs.words) {}

    // The rows of glyph index (24 or 48 words); an index outside 0..144 shows the space.
    const uint16_t* normalRows(int index) const;
    const uint16_t* tallRows(int index) const;

    // Publishes a table made by loadFontFile (normal or tall by isTall) and takes it over. The
    // table it replaces is never freed: the drawing thread may be reading a cell from it at
    // this moment, and a table is a few kilobytes replaced at most once per process.
    void install(uint16_t* table, int isTall);

    // Creates the font thread: it waits for the configuration, loads the configured font file
    // and installs it. Traces and keeps the built-in font when the thread cannot be created.
    void startThread();
    // Waits for a started font thread to end.
    void joinThread();

  private:
    static void* threadBody(void* loader);

    std::atomic<const uint16_t*> normal;
    std::atomic<const uint16_t*> tall;
    pthread_t thread{};
    bool threadStarted = false;
};

// The daemon's glyph tables. Trivially destructible on purpose: worker threads may still draw
// while the process exits.
extern FontLoader fontLoader;

// The 24 rows of a glyph from the current normal table of fontLoader.
const uint16_t* glyphRows(int index);
// The 48 rows of a glyph from the current tall table of fontLoader.
const uint16_t* tallGlyphRows(int index);
// Start-up: starts the font thread of fontLoader.
void startFontThread();

// Reads a Windows raster font (version 2.0) whose glyphs follow the glyph index order. Returns
// a table allocated with new[] (145 x 24 words, or 145 x 48 when the glyphs are taller than 24
// rows, isTall then 1) or null after a level-1 trace; a file with no rows, more than 48 rows or
// fewer than 145 glyphs is refused.
uint16_t* loadFontFile(const char* path, int* isTall);
