// The font loader on a font file of any content: the header checks, the glyph height, the offset
// of the bitmaps and a file that ends early. A table it accepts has the size its height calls
// for, no pixel in the two columns a cell never shows, and nothing below the file's rows.
//
// Input: the font file.

#include "daemon_state.h"
#include "memory_file.h"

#include "display/font_loader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is reached by its own path, not inside a receiver root.
    static const int unrooted = unsetenv("QUILP_ROOT");
    static fuzzing::MemoryFile file;
    (void)unrooted;
    fuzzing::resetDaemonState();
    file.fill(data, size);
    int isTall = -1;
    uint16_t* table = loadFontFile(file.path(), &isTall);
    if (!table)
        return 0;
    const int height = size > 88 ? data[88] : 0;
    const int rows = isTall ? tallGlyphHeight : normalGlyphHeight;
    if (height < 1 || height > rows || isTall != (height > normalGlyphHeight))
        __builtin_trap();
    for (int g = 0; g < glyphCount; ++g)
        for (int r = 0; r < rows; ++r) {
            uint16_t word = table[g * rows + r];
            if ((word & 3) != 0 || (r >= height && word != 0))
                __builtin_trap();
        }
    delete[] table;
    return 0;
}
