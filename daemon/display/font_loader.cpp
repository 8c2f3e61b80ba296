#include "display/font_loader.h"

#include "base/worker_thread.h"
#include "config/settings.h"
#include "platform/descriptors.h"
#include "platform/root_path.h"
#include "trace/tracer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

FontLoader fontLoader;

namespace {

// Tables handed over to a FontLoader stay reachable from here for the life of the process.
struct RetainedTable {
    RetainedTable* next;
    uint16_t* table;
};
std::atomic<RetainedTable*> retainedTables{nullptr};

void retain(uint16_t* table) {
    auto* node = new RetainedTable{retainedTables.load(std::memory_order_relaxed), table};
    while (!retainedTables.compare_exchange_weak(node->next, node, std::memory_order_relaxed)) {
    }
}

const uint16_t* rowsOf(const uint16_t* table, int index, int height) {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(glyphCount))
        index = glyphSpace;
    return table + index * height;
}

} // namespace

const uint16_t* FontLoader::normalRows(int index) const {
    return rowsOf(normal.load(std::memory_order_acquire), index, normalGlyphHeight);
}

const uint16_t* FontLoader::tallRows(int index) const {
    return rowsOf(tall.load(std::memory_order_acquire), index, tallGlyphHeight);
}

void FontLoader::install(uint16_t* table, int isTall) {
    retain(table);
    // Release: a drawing thread that sees the new pointer also sees the rows behind it.
    (isTall ? tall : normal).store(table, std::memory_order_release);
}

void* FontLoader::threadBody(void* argument) {
    FontLoader* loader = static_cast<FontLoader*>(argument);
    while (settings.loaded != 1)
        sleep(1);
    const char* path = settings.fontFile.get();
    if (!path)
        return nullptr;
    int isTall = 0;
    if (uint16_t* table = loadFontFile(path, &isTall))
        loader->install(table, isTall);
    return nullptr;
}

void FontLoader::startThread() {
    int error = startWorkerThread(&thread, threadBody, this);
    if (error != 0) {
        tracer.log(0, "Error create_thread [FONT] %s", strerror(error));
        return;
    }
    threadStarted = true;
}

void FontLoader::joinThread() {
    if (threadStarted)
        pthread_join(thread, nullptr);
    threadStarted = false;
}

const uint16_t* glyphRows(int index) {
    return fontLoader.normalRows(index);
}
const uint16_t* tallGlyphRows(int index) {
    return fontLoader.tallRows(index);
}
void startFontThread() {
    fontLoader.startThread();
}

namespace {

constexpr int headerSize = 115;

// Reads up to size bytes at offset; the count read, short only at the end of the file.
ssize_t readAt(int fd, uint8_t* buffer, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The glyph rows of an opened font file, or null when it is not a usable raster font.
uint16_t* readGlyphs(int fd, int* isTall) {
    uint8_t header[headerSize];
    if (readAt(fd, header, headerSize, 0) != headerSize)
        return nullptr;
    if (header[0] != 0x00 || header[1] != 0x02 || header[66] != 0 || header[67] != 0)
        return nullptr;
    // A font without rows would blank every subtitle; one taller than a double-height cell
    // cannot be shown without losing its lower part.
    const int height = header[88];
    if (height == 0 || height > tallGlyphHeight)
        return nullptr;
    const off_t bitmaps = header[113] | header[114] << 8;

    // All 145 glyphs must be there: a font that stops early would show its glyphs next to
    // blank cells.
    const size_t glyphBytes = 2 * static_cast<size_t>(height);
    const size_t size = glyphCount * glyphBytes;
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    if (!bytes)
        return nullptr;
    if (readAt(fd, bytes, size, bitmaps) != static_cast<ssize_t>(size)) {
        free(bytes);
        return nullptr;
    }

    *isTall = height > normalGlyphHeight;
    const int rows = *isTall ? tallGlyphHeight : normalGlyphHeight;
    uint16_t* table = new (std::nothrow) uint16_t[glyphCount * rows]();
    if (table) {
        for (int g = 0; g < glyphCount; ++g) {
            // The left eight pixels of every row come first, then the right eight. Pixel
            // columns 0 and 1 fall off the top of the word: cells begin at column 2.
            const uint8_t* left = bytes + g * glyphBytes;
            const uint8_t* right = left + height;
            for (int r = 0; r < height; ++r)
                table[g * rows + r] = static_cast<uint16_t>(left[r] << 10 | right[r] << 2);
        }
    }
    free(bytes);
    return table;
}

} // namespace

uint16_t* loadFontFile(const char* path, int* isTall) {
    *isTall = 0;
    int fd = platform::openFile(platform::RootedPath(path), O_RDONLY);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd < 0) {
        tracer.log(1, "Cannot open the file %s (%s)", path, strerror(errno));
        return nullptr;
    }
    uint16_t* table = readGlyphs(fd, isTall);
    close(fd);
    if (!table)
        tracer.log(1, "The file  %s is not correct", path);
    return table;
}
