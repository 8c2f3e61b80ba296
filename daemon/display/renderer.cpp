#include "display/renderer.h"

#include "base/fault_lock.h"
#include "base/worker_thread.h"
#include "config/settings.h"
#include "display/font_loader.h"
#include "font/glyph_cell.h"
#include "platform/framebuffer.h"
#include "trace/tracer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

std::atomic<Renderer*> renderer{nullptr};

namespace {

// Pixels the GUI host's menus paint over, as (line, x); a 576-line screen is assumed.
constexpr int probeLines[Renderer::probeCount] = {105, 150, 400, 450, 510};
constexpr int probeColumns[Renderer::probeCount] = {180, 350, 350, 350, 350};

// Indices of the GUI host's palette, which the daemon uses as it finds it and never sets.
constexpr int paletteBlack = 1;
constexpr int paletteWhite = 8;

// The page's own colours in the host's palette: the colours of the row interpreter's cells.
struct PaletteColour {
    uint32_t cellColour;
    int index;
};
constexpr PaletteColour teletextPalette[] = {
    {CellBlack, paletteBlack}, {CellRed, 3}, {CellGreen, 4}, {CellYellow, 6}, {CellBlue, 5},
};

int teletextForeground(uint32_t attributes) {
    uint32_t colour = attributes & CellColourMask;
    for (const PaletteColour& entry : teletextPalette)
        if (entry.cellColour == colour)
            return entry.index;
    return paletteWhite; // white, or no colour set yet: a row starts white
}

// Read anew for every cell, so a re-read configuration applies from the next cell on. Kept within
// the pixels a glyph row's bits cover.
constexpr int maxCellWidth = 18;
int cellWidth(const Settings& options) {
    return std::clamp(static_cast<int>(options.charWidth), 13, maxCellWidth);
}

bool startsBox(const RenderMessage& message) {
    return std::memchr(message.text, 0x0B, renderColumns) != nullptr;
}

bool validRow(int row) {
    return row >= 0 && row < renderRows;
}

} // namespace

Renderer::Renderer(const Settings& options) : userOptions(options), queue(options) {
    for (std::atomic<int>& state : rowStates)
        state.store(RowClear, std::memory_order_relaxed);
    openFramebuffer();
    startDelayThread();
}

Renderer::Renderer(const Settings& options, uint8_t* screen, int width, int height, StcClock clock)
    : userOptions(options), queue(options, clock) {
    for (std::atomic<int>& state : rowStates)
        state.store(RowClear, std::memory_order_relaxed);
    if (width > 0 && height > 0)
        attach(screen, static_cast<size_t>(width) * height, width, height);
    startDelayThread();
}

Renderer::Renderer(const Settings& options, uint8_t* screen, int width, int height,
                   const ScreenObserver& observer, size_t length)
    : userOptions(options), queue(options, []() -> uint64_t { return 0; }), immediate(true),
      watcher(observer) {
    for (std::atomic<int>& state : rowStates)
        state.store(RowClear, std::memory_order_relaxed);
    if (screen && width > 0 && height > 0)
        attach(screen, length ? length : static_cast<size_t>(width) * height, width, height);
}

Renderer::~Renderer() {
    queue.close();
    if (threadRunning)
        pthread_join(thread, nullptr);
    std::lock_guard<std::mutex> guard(screenLock);
    if (mapping)
        platform::framebufferUnmap(mapping, mappedLength);
    if (fbFd >= 0)
        platform::framebufferClose(fbFd);
    if (drawnMapping)
        munmap(drawnMapping, drawnMappingLength);
}

void Renderer::openFramebuffer() {
    fbFd = platform::framebufferOpen("/dev/fb/0", O_RDWR);
    if (fbFd < 0) {
        tracer.log(1, "Cannot open framebuffer, %s", std::strerror(errno));
        return;
    }
    fb_fix_screeninfo fix{};
    if (platform::framebufferFixedInfo(fbFd, &fix) != 0) {
        tracer.log(1, "Error FBIOGET_FSCREENINFO %s", std::strerror(errno));
        return;
    }
    fb_var_screeninfo var{};
    if (platform::framebufferVariableInfo(fbFd, &var) != 0) {
        tracer.log(1, "Error FBIOGET_VSCREENINFO %s", std::strerror(errno));
        return;
    }
    tracer.log(3, "X resulotion %d", static_cast<int>(var.xres));
    tracer.log(3, "Y resulotion %d", static_cast<int>(var.yres));
    void* base = platform::framebufferMap(fbFd, fix.smem_len);
    if (base == MAP_FAILED) {
        tracer.log(1, "Error mmap %s", std::strerror(errno));
        return;
    }
    mapping = base;
    mappedLength = fix.smem_len;
    if (var.xres == 0 || var.yres == 0 || var.xres > 0x7FFF || var.yres > 0x7FFF)
        return; // nothing sensible to draw on
    attach(static_cast<uint8_t*>(base), fix.smem_len, static_cast<int>(var.xres),
           static_cast<int>(var.yres), true);
}

// Geometry comes from the screen's own size; everything that would fall outside the memory
// (lines beyond the mapping, probes of a small screen) is left out once here.
void Renderer::attach(uint8_t* screen, size_t length, int width, int height, bool lasting) {
    int usableLines = static_cast<int>(std::min<size_t>(height, length / width));
    if (!screen || usableLines <= 0)
        return;
    fb = screen;
    screenLength = length;
    xres = width;
    yres = height;
    lineLimit = std::min(lastDrawnLine, usableLines - 1);
    // One step of the configured vertical position moves the rows by a fiftieth of the screen's
    // height, and at least a line on a small screen.
    int linesPerStep = yres / 50 + 1;
    const int steps[7] = {-5, -4, -3, -2, -1, 0, 1};
    for (int i = 0; i < 7; ++i)
        offsetTable[i] = steps[i] * linesPerStep;
    offset.store(0, std::memory_order_relaxed);
    for (int i = 0; i < probeCount; ++i) {
        bool inside = probeLines[i] < usableLines && probeColumns[i] < xres;
        probeOffset[i] = inside ? static_cast<long>(probeLines[i]) * xres + probeColumns[i] : -1;
        probeStamp[i] = 0;
    }
    // Without it, rows under a menu at the end are withheld as any other clear.
    drawnLength = static_cast<size_t>(xres) * (lineLimit + 1);
    if (lasting && mapDrawnRecord())
        return;
    void* memory =
        mmap(nullptr, drawnLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    drawnMapping = memory;
    drawnMappingLength = drawnLength;
    drawn = static_cast<uint8_t*>(memory);
}

void Renderer::startDelayThread() {
    int error = startWorkerThread(&thread, delayThread, this);
    if (error == 0) {
        threadRunning = true;
        return;
    }
    tracer.log(0, "Error create_thread [DELAY] %s", std::strerror(error));
    tracer.reportFatal(FatalSpaceProblem);
    // Nobody would read the pipe: posting must not fill it and block the decoder.
    queue.close();
}

void* Renderer::delayThread(void* self) {
    Renderer* screen = static_cast<Renderer*>(self);
    while (RenderMessage* message = screen->queue.receive()) {
        screen->carryOut(message);
        screen->queue.finished();
    }
    return nullptr;
}

void Renderer::carryOut(RenderMessage* message) {
    bool timed = message->type >= EraseAtPts && message->type <= PlaceAccentedChar;
    if (timed && queue.discarded(*message)) {
        queue.releaseMessage(message);
        return;
    }
    switch (message->type) {
    case DrawRowPinned:
        if (validRow(message->row)) {
            std::lock_guard<std::mutex> guard(screenLock);
            drawRowLocked(*message);
            rowStates[message->row].store(RowPinned, std::memory_order_relaxed);
        }
        break;
    case EraseAtPts:
        queue.waitForPts(*message);
        if (queue.discarded(*message))
            break;
        {
            std::lock_guard<std::mutex> guard(screenLock);
            clearAllRowsLocked();
        }
        // Placements of the old page that never met their cell would otherwise stay for good.
        queue.dropPlacements();
        break;
    case DrawRowAtPts:
        queue.waitForPts(*message);
        if (validRow(message->row) && !queue.discarded(*message)) {
            std::lock_guard<std::mutex> guard(screenLock);
            drawRowLocked(*message);
        }
        break;
    case PlaceG2Char:
    case PlaceAccentedChar:
        queue.appendPlacement(message); // released when its cell is drawn
        return;
    default:
        break;
    }
    queue.releaseMessage(message);
}

void Renderer::discardTimedCommands() {
    queue.discardTimedCommands();
    // The delay thread drops the discarded commands at once; what it is drawing now ends within
    // a row. Bounded, so that a stalled screen cannot hold the caller for good.
    for (int waited = 0; queue.commandsInFlight() > 0 && waited < 1000; ++waited)
        usleep(1000);
}

void Renderer::postMessage(RenderMessage* message) {
    if (!message)
        return;
    switch (message->type) {
    case ClearScreen:
        clearScreen();
        break;
    case EraseAtPts:
    case DrawRowAtPts:
    case PlaceG2Char:
    case PlaceAccentedChar:
        queue.stampTime(*message);
        [[fallthrough]];
    case DrawRowPinned:
        if (immediate) {
            carryOut(message); // it gives the record back
            return;
        }
        if (queue.send(message))
            return;
        break;
    case SetLanguage: {
        std::lock_guard<std::mutex> guard(languageLock);
        std::snprintf(language, sizeof language, "%.*s", static_cast<int>(sizeof language - 1),
                      message->text);
        break;
    }
    default:
        break; // Release, and values no command has: the record goes back to the pool
    }
    queue.releaseMessage(message);
}

void Renderer::setLanguage(const char* code) {
    RenderMessage* message = allocMessage();
    message->type = SetLanguage;
    std::snprintf(message->text, sizeof message->text, "%s", code);
    postMessage(message);
}

bool Renderer::languageIs(const char* code) const {
    std::lock_guard<std::mutex> guard(languageLock);
    return std::strcmp(language, code) == 0;
}

int Renderer::rowState(int row) const {
    return validRow(row) ? rowStates[row].load(std::memory_order_relaxed) : 0;
}

int Renderer::rowTop(int row) const {
    return static_cast<int>(static_cast<unsigned>(yres) * static_cast<unsigned>(row) / 25) +
           offsetLines() + 1;
}

// The 40 columns are centred as a block and then shifted one cell to the right.
int Renderer::columnStart(int column, int width) const {
    return (column + 1) * width + (xres - renderColumns * width) / 2;
}

int Renderer::setColour(int word) {
    std::lock_guard<std::mutex> guard(screenLock);
    int previous = colourWord;
    colourWord = word;
    if (word == teletextColours) {
        background = paletteBlack;
        outline = false;
    } else {
        background = (word >> 8) & 0xFF;
        outline = (word >> 16) & 1;
    }
    return previous;
}

void Renderer::setYOffset(int index) {
    int lines = offsetTable[std::clamp(index, 0, 6)];
    std::lock_guard<std::mutex> guard(screenLock);
    if (lines == offsetLines())
        return;
    clearForGoodLocked(false); // at the old position
    offset.store(lines, std::memory_order_relaxed);
}

void Renderer::clearRow(int row) {
    if (!validRow(row))
        return;
    std::lock_guard<std::mutex> guard(screenLock);
    clearRowLocked(row);
}

void Renderer::releaseRow(int row, int erase) {
    if (!validRow(row))
        return;
    std::lock_guard<std::mutex> guard(screenLock);
    if (erase) {
        rowStates[row].store(RowDouble, std::memory_order_relaxed);
        clearRowLocked(row);
    }
    rowStates[row].store(RowWithheld, std::memory_order_relaxed);
}

void Renderer::clearScreen() {
    std::lock_guard<std::mutex> guard(screenLock);
    if (fb && screenIsOurs(false)) {
        std::memset(fb, 0, std::min(screenLength, static_cast<size_t>(xres) * yres));
        forgetDrawnLines(0, lineLimit + 1);
    }
}

void Renderer::shutDown() {
    std::lock_guard<std::mutex> guard(screenLock);
    shutDownLocked();
}

void Renderer::shutDownLocked() {
    // Pinned rows too: nothing of the daemon may stay on the picture after it has gone.
    clearForGoodLocked(true);
    forgetDrawnRecord();
    if (mapping)
        platform::framebufferUnmap(mapping, mappedLength);
    mapping = nullptr;
    fb = nullptr;
}

void Renderer::showRowAfterFault(const RenderMessage& pinnedRow) {
    if (!validRow(pinnedRow.row))
        return;
    bool locked = lockAfterFault(screenLock);
    placementsTaken.store(false, std::memory_order_relaxed); // for good: the process is ending
    drawRowLocked(pinnedRow);
    rowStates[pinnedRow.row].store(RowPinned, std::memory_order_relaxed);
    if (locked)
        screenLock.unlock();
}

void Renderer::shutDownAfterFault() {
    bool locked = lockAfterFault(screenLock);
    shutDownLocked();
    if (locked)
        screenLock.unlock();
}

bool Renderer::screenIsOurs(bool drawing) const {
    if (drawing && userOptions.avoidFrames == 0)
        return true;
    for (int i = 0; i < probeCount; ++i)
        if (probeOffset[i] >= 0 && probeStamp[i] == 0 && fb[probeOffset[i]] != 0)
            return false; // painted by someone else since our last refresh
    return true;
}

// A probe under one of our own rows is excused until the next refresh.
void Renderer::refreshProbes() {
    time_t now = time(nullptr);
    for (int i = 0; i < probeCount; ++i)
        if (probeOffset[i] >= 0)
            probeStamp[i] = fb[probeOffset[i]] != 0 ? now : 0;
}

void Renderer::clearAllRowsLocked() {
    for (int row = 0; row < renderRows; ++row)
        clearRowLocked(row);
}

void Renderer::clearRowLocked(int row) {
    int state = rowStates[row].load(std::memory_order_relaxed);
    if (!drawing() || state == RowClear || state == RowPinned)
        return;
    if (!screenIsOurs(true)) {
        rowStates[row].store(RowWithheld, std::memory_order_relaxed);
        return;
    }
    int lines = state == RowNormal ? cellLines : 2 * cellLines;
    int top = rowTop(row);
    for (int l = 0; l < lines; ++l) {
        int line = top + l;
        if (fb && line >= 0 && line <= lineLimit)
            std::memset(fb + static_cast<size_t>(xres) * line, 0, xres);
    }
    forgetDrawnLines(top, lines);
    stretch[row] = {};
    rowStates[row].store(RowClear, std::memory_order_relaxed);
    refreshProbes();
    if (watcher.rowCleared)
        watcher.rowCleared(watcher.context, row);
}

void Renderer::drawRowLocked(const RenderMessage& message) {
    int row = message.row;
    int state = rowStates[row].load(std::memory_order_relaxed);
    if (!drawing() || state == RowPinned)
        return;
    // A row without a Start Box adds to what is there; a new boxed row replaces it.
    if (state == RowWithheld || ((state == RowNormal || state == RowDouble) && startsBox(message)))
        clearRowLocked(row);
    if (!screenIsOurs(true)) {
        rowStates[row].store(RowWithheld, std::memory_order_relaxed);
        return;
    }
    interpretRow(*this, message);
    refreshProbes();
}

void Renderer::drawCell(int code, int row, int column, uint32_t attributes) {
    if (!(attributes & CellBoxed) || !validRow(row) || column < 0 || column >= renderColumns)
        return;
    bool tall = attributes & CellDoubleHeight;
    std::atomic<int>& state = rowStates[row];
    if (tall)
        state.store(RowDouble, std::memory_order_relaxed);
    else if (state.load(std::memory_order_relaxed) != RowDouble)
        state.store(RowNormal, std::memory_order_relaxed);

    GlyphPair pair = mapCharacter(*this, row, column, code);
    if (watcher.cellDrawn)
        watcher.cellDrawn(watcher.context, row, column, pair.glyph, pair.overlay, attributes);
    if (!fb)
        return;
    int width = cellWidth(userOptions);
    int x0 = columnStart(column, width);
    int y0 = rowTop(row);
    int foreground =
        colourWord != teletextColours ? colourWord & 0xFF : teletextForeground(attributes);
    int height = tall ? 2 * cellLines : cellLines;
    uint32_t cur[2 * cellLines];
    composeCell(tall ? tallGlyphRows(pair.glyph) : glyphRows(pair.glyph),
                tall ? tallGlyphRows(pair.overlay) : glyphRows(pair.overlay), height, cur);

    // Clipped to the line: a wide cell at the right edge must not spill onto the next line.
    int first = std::max(0, -x0);
    int last = std::min(width, xres - x0);
    if (first >= last)
        return; // wholly beyond the right edge
    Stretch& cells = stretch[row];
    bool empty = cells.left >= cells.right;
    cells.left = empty ? x0 + first : std::min(cells.left, x0 + first);
    cells.right = empty ? x0 + last : std::max(cells.right, x0 + last);
    for (int j = 0; j < height; ++j) {
        int line = y0 + j;
        if (line < 0 || line > lineLimit)
            continue;
        uint32_t here = cur[j];
        uint32_t near = 0;
        if (outline)
            near = here << 1 | here >> 1 | (j > 0 ? cur[j - 1] : 0) |
                   (j + 1 < height ? cur[j + 1] : 0);
        uint8_t pixels[maxCellWidth];
        for (int i = first; i < last; ++i) {
            uint32_t bit = glyphPixelBit(i);
            pixels[i - first] = static_cast<uint8_t>(here & bit   ? foreground
                                                     : near & bit ? paletteBlack
                                                                  : background);
        }
        size_t at = static_cast<size_t>(xres) * line + x0 + first;
        std::memcpy(fb + at, pixels, last - first);
        if (drawn) {
            std::memcpy(drawn + at, pixels, last - first);
            drawnOn[line] = true;
        }
    }
}
