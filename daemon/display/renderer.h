#pragma once
// The framebuffer renderer: draws boxed teletext rows straight into the receiver's 8-bit
// palettised on-screen display, keeps track of what each of the 24 display rows holds, and
// withholds rows while something else (the GUI host's menus) has painted over its probe pixels.
// Timed commands reach it through its presentation queue and its "[DELAY]" thread.
//
// Locking: every operation that reads or writes screen memory or row state takes screenLock, on
// whatever thread it runs (the delay thread draws, the main thread clears rows and changes colour
// and offset), so a row is never half drawn and half cleared. The lock is held for the few
// microseconds of one row, never while a command waits for its time stamp. Other processes (the
// GUI host) paint the same memory without any lock; the probes are how that is noticed.

#include "display/presentation_queue.h"
#include "display/row_interpreter.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <linux/fb.h>
#include <mutex>
#include <pthread.h>

enum RowState : int {
    RowNormal = 1,   // normal-height text on screen
    RowDouble = 2,   // double-height text, or contents of unknown height (48 lines)
    RowWithheld = 3, // a draw or clear was withheld: clear before the next draw
    RowClear = 4,
    RowPinned = 5, // neither cleared nor redrawn until released
};

// What an offline reader of the screen is told: every boxed cell drawn, with the glyph and the
// overlay the character mapping chose for it, and every row cleared. Called on the drawing thread
// with the screen lock held.
struct ScreenObserver {
    void* context = nullptr;
    void (*cellDrawn)(void* context, int row, int column, int glyph, int overlay,
                      uint32_t attributes) = nullptr;
    void (*rowCleared)(void* context, int row) = nullptr;
};

class Renderer final : public RowCanvas {
  public:
    static constexpr int cellLines = 24;
    static constexpr int lastDrawnLine = 569; // rows never reach below the picture's safe area
    static constexpr int probeCount = 5;
    static constexpr int teletextColours = -1;

    // options: the cell width, menu avoidance, national-option patches, time-stamp switches and
    // demultiplexer API generation, read as each row is drawn and each command is timed; they
    // must outlive the renderer.
    //
    // Opens and maps "/dev/fb/0" through the framebuffer seam. When that fails the renderer is
    // inert: commands are accepted and released, nothing is drawn.
    explicit Renderer(const Settings& options);
    // Draws into caller-owned memory of xres x yres bytes (an off-screen picture). Without a
    // clock of its own it keeps time by the demultiplexer's, through its clock source.
    Renderer(const Settings& options, uint8_t* screen, int xres, int yres,
             StcClock clock = nullptr);
    // For offline programs that pace the stream themselves: no delay thread and no clock, every
    // command is carried out at once on the posting thread, and the observer is told what is
    // drawn. Without a screen (null) no pixel is written, but rows are still interpreted and
    // cleared for the observer. The memory holds `length` bytes (0: xres x yres); memory that
    // ends early, as a short framebuffer mapping does, is never written past.
    Renderer(const Settings& options, uint8_t* screen, int xres, int yres,
             const ScreenObserver& observer, size_t length = 0);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    RenderMessage* allocMessage() { return queue.allocMessage(); }
    // Carries out or queues a command; the caller gives the record up. Any thread.
    void postMessage(RenderMessage* message);
    void releaseMessage(RenderMessage* message) override { queue.releaseMessage(message); }
    int commandsInFlight() const { return queue.commandsInFlight(); }
    // The decoder's language code, which the national-option patches depend on.
    void setLanguage(const char* code);
    // The demultiplexer handle whose clock paces the timed commands, -1 for none.
    void setClockSource(int handle) { queue.setClockSource(handle); }
    int clockSource() const { return queue.currentClockSource(); }
    // Drops the timed commands posted so far (rows, erasures and placements of a decoding session
    // that ends) and returns once the delay thread is done with what it was carrying out.
    void discardTimedCommands();

    // Returns the previous colour word. Rows on screen keep their colours until drawn again.
    int setColour(int word);
    // Offset index 0..6 (clamped); a changed offset first clears every row at the old position.
    void setYOffset(int index);
    void clearRow(int row);
    void releaseRow(int row, int erase);
    void clearScreen();
    // Clears every row, pinned ones included, and unmaps the framebuffer; the renderer is inert
    // afterwards.
    void shutDown();
    // The same two on the way out after a memory fault, on the thread that faulted. It may be the
    // thread holding the screen lock (the delay thread, faulting as it draws) or another that
    // will never let it go: the lock is waited for a short while, and the screen then drawn on
    // without it, as nothing else can be drawing. Drawn at once, the row takes no placement: the
    // delay thread's list is not this thread's to touch.
    void showRowAfterFault(const RenderMessage& pinnedRow);
    void shutDownAfterFault();

    // For the row interpreter, on the delay thread while drawRow holds the screen lock.
    void drawCell(int code, int row, int column, uint32_t attributes) override;
    bool languageIs(const char* code) const override;
    const Settings& options() const override { return userOptions; }
    RenderMessage* takePlacement(int row, int column) override {
        return placementsTaken.load(std::memory_order_relaxed) ? queue.takePlacement(row, column)
                                                               : nullptr;
    }

    bool hasScreen() const { return fb != nullptr; }
    int rowState(int row) const;
    int rowTop(int row) const;
    int columnStart(int column, int width) const;
    int offsetLines() const { return offset.load(std::memory_order_relaxed); }

  private:
    void openFramebuffer();
    // A screen that outlives the renderer (the framebuffer) keeps the record of what the rows
    // drew in a file.
    void attach(uint8_t* screen, size_t length, int width, int height, bool lasting = false);
    void startDelayThread();
    static void* delayThread(void* self);
    void carryOut(RenderMessage* message);

    // The following expect screenLock to be held.
    bool screenIsOurs(bool drawing) const;
    void refreshProbes();
    void clearRowLocked(int row);
    void drawRowLocked(const RenderMessage& message);
    void clearAllRowsLocked();
    void shutDownLocked();
    // For a clear that cannot wait for the screen to be ours again (the daemon ends, the rows
    // move): every row, pinned ones too when asked.
    void clearForGoodLocked(bool pinnedToo);
    // The clear for good over foreign content: only what the rows drew and the host has not
    // painted over since.
    void takeBackOwnPixelsLocked(bool pinnedToo);
    void forgetDrawnLines(int top, int lines);
    // One line's stretch [left, right) of what the rows drew: the pixels that still hold it are
    // cleared, except within the stretch the host has painted over; the record forgets it.
    static void takeBackLine(uint8_t* pixel, uint8_t* own, int left, int right);
    // The record of what the rows drew in a file that outlives the daemon, so that rows a killed
    // run left on the picture are taken back by the next; false when it cannot be kept there.
    bool mapDrawnRecord();
    void takeBackLeftovers();
    // At the end of a clean run, whose rows are all taken back.
    void forgetDrawnRecord();

    // Something to draw for: a screen, or an observer of the cells.
    bool drawing() const { return fb || watcher.cellDrawn; }

    const Settings& userOptions;
    PresentationQueue queue;
    std::atomic<bool> placementsTaken{true}; // false once a fault's row is drawn
    pthread_t thread{};
    bool threadRunning = false;
    bool immediate = false; // commands are carried out by postMessage itself
    ScreenObserver watcher;

    mutable std::mutex screenLock;
    uint8_t* fb = nullptr; // null: nothing to draw on (no framebuffer, or shut down)
    size_t screenLength = 0;
    void* mapping = nullptr; // the framebuffer seam's mapping, unmapped by shutDown
    size_t mappedLength = 0;
    int fbFd = -1;
    int xres = 0;
    int yres = 0;
    int lineLimit = -1; // last line a row may touch: within the mapping and at most 569
    long probeOffset[probeCount] = {-1, -1, -1, -1, -1}; // -1: probe outside the screen
    time_t probeStamp[probeCount] = {};
    // What the rows drew, pixel by pixel over the lines they may touch (0 where they drew nothing
    // or it was cleared), and the stretch of each row's cells: a host's menu may cover the rows
    // when they must go for good, and only their own pixels may then be cleared. Anonymous
    // memory, so only the pages of lines that rows were drawn on take up room.
    uint8_t* drawn = nullptr;
    size_t drawnLength = 0;
    void* drawnMapping = nullptr; // holds drawn, behind the record's head when it is a file
    size_t drawnMappingLength = 0;
    char drawnRecordPath[PATH_MAX] = "";  // the file, when the record is one
    bool drawnOn[lastDrawnLine + 1] = {}; // the lines of drawn that may hold something
    struct Stretch {
        int left, right; // [left, right); empty when left >= right
    } stretch[renderRows] = {};

    int colourWord = teletextColours;
    int background = 14;
    bool outline = false;
    std::atomic<int> offset{0};
    int offsetTable[7] = {};
    std::atomic<int> rowStates[renderRows];
    // Set by the decoder thread, read by the delay thread for the national-option patches.
    mutable std::mutex languageLock;
    char language[8] = "";
};

// The daemon's renderer, for the daemon's own rows and screen settings (banner, fatal row, colour,
// offset); decoding sessions are handed it instead. Created and destroyed on the main thread,
// null before and after. Atomic: worker threads reporting a fatal condition read it while the
// main thread sets it.
extern std::atomic<Renderer*> renderer;
