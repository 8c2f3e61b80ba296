/*
 * Keeps the host's shared state under one re-entrant mutex: the living widgets, the shown windows
 * in drawing order, a dirty box and an off-screen picture of the screen. Changes only mark areas
 * dirty; when the outermost HostLock goes, flushLocked redraws the dirty area into the picture and
 * copies it to the attached screen, then the queued button signals are emitted outside the lock.
 * Keys travel separately under keyMutex: pressKey queues them and wakes nextKey, which runModal
 * calls with the tree lock released so other threads can paint and press keys meanwhile.
 */
#include "platform/host/core/runtime.h"

#include "platform/host/core/geometry_ops.h"
#include "platform/host/core/host_control.h"
#include "platform/host/core/palette.h"
#include "platform/host/core/state.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_set>

namespace host {

namespace {

// Everything below up to the keys is guarded by treeMutex.
std::recursive_mutex treeMutex;
// Nesting depth of HostLock; only the outermost release flushes and fires signals.
int lockDepth = 0;
// Addresses of constructed widgets, checked before a deferred signal is emitted so that a button
// destroyed meanwhile is skipped.
std::unordered_set<const eWidget*> living;
std::vector<eWidget*> windows;
std::vector<eButton*> pendingSignals;
// Bounding box of everything invalidated since the last flush; empty means nothing to redraw.
eRect dirty;
int pictureWidth = 720, pictureHeight = 576;
// The picture keeps this default size until attachScreen replaces it with the screen's.
std::vector<uint8_t> picture(static_cast<size_t>(pictureWidth) * pictureHeight);
uint8_t* screenPixels = nullptr;
std::mutex* screenMutex = nullptr;
// Set before the host's thread starts; read only afterwards.
Observer observer;

std::mutex keyMutex;
std::condition_variable keyArrived;
std::deque<int> keys;
// Number of nextKey calls blocked right now; waitingForKey is true only while this is positive and
// the queue is empty.
int waitingLoops = 0;
bool aborting = false;

// Each widget draws within its outer rectangle cut to what its parent allows, and its children are
// cut to its client rectangle, so they never paint over a titled window's frame; the clip is set
// again so redrawWidget starts from it whatever eraseBackground did.
void drawTree(eCanvas& canvas, eWidget& widget, const eRect& allowed) {
    if (!stateOf(widget).shown)
        return;
    eRect area = screenRect(widget);
    eRect clip = intersection(area, allowed);
    if (clip.isEmpty())
        return;
    canvas.setClip(clip);
    widget.eraseBackground(canvas, area);
    canvas.setClip(clip);
    widget.redrawWidget(canvas, area);
    eRect inner = intersection(clientRect(widget), allowed);
    for (eWidget* child : stateOf(widget).children)
        drawTree(canvas, *child, inner);
}

// Draws the dirty part of the picture afresh and copies it to the screen.
void flushLocked() {
    if (dirty.isEmpty())
        return;
    // Invalidated areas may reach past the picture's edges, so the box is cut to the picture;
    // dirty is reset before drawing.
    eRect area = intersection(dirty, eRect(ePoint(0, 0), eSize(pictureWidth, pictureHeight)));
    dirty = eRect();
    if (area.isEmpty())
        return;
    eCanvas canvas(picture.data(), pictureWidth, pictureHeight);
    canvas.setClip(area);
    canvas.fill(area, transparent);
    for (eWidget* window : windows) {
        drawTree(canvas, *window, area);
        // An open list is drawn after its window's whole tree with the clip back at the flush
        // area, so it may extend past the window's client area and covers its controls; later
        // windows still paint over it.
        if (eComboBox* box = openComboBox(*window)) {
            canvas.setClip(area);
            drawOpenList(canvas, *box);
        }
    }
    // Without an attached screen only the picture is updated.
    if (!screenPixels)
        return;
    std::lock_guard<std::mutex> guard(*screenMutex);
    for (int y = area.top(); y < area.bottom(); ++y) {
        // Picture and screen share width and stride, so a row has the same offset in both; e.g.
        // left 10, top 5 in a 720-wide picture starts at 5*720+10 = 3610.
        size_t offset = static_cast<size_t>(y) * pictureWidth + area.left();
        std::memcpy(screenPixels + offset, picture.data() + offset,
                    static_cast<size_t>(area.width()));
    }
}

enum class KeyWait { key, timedOut, aborted };

// Waits for a key, an abort or the deadline; an abort wins over a queued key, and a timeout counts
// only when no key came. The observer's callback runs with keyMutex held, so it must not call
// pressKey or anything else that takes that std::mutex.
KeyWait nextKey(int& key, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    std::unique_lock<std::mutex> lock(keyMutex);
    ++waitingLoops;
    if (keys.empty() && observer.waitingForKey)
        observer.waitingForKey();
    auto ready = [] { return !keys.empty() || aborting; };
    // The untimed wait returns only once ready holds, so arrived stays true for it.
    bool arrived = true;
    if (deadline)
        arrived = keyArrived.wait_until(lock, *deadline, ready);
    else
        keyArrived.wait(lock, ready);
    --waitingLoops;
    if (aborting)
        return KeyWait::aborted;
    if (!arrived)
        return KeyWait::timedOut;
    key = keys.front();
    keys.pop_front();
    return KeyWait::key;
}

// Ordered by key code from remoteUp: keyCode gives remoteUp plus the index, and keyName reverses
// that for codes up to remoteBlue.
const char* const keyNames[] = {"up",   "down", "left",  "right",  "ok",  "exit",
                                "menu", "red",  "green", "yellow", "blue"};

} // namespace

HostLock::HostLock() {
    treeMutex.lock();
    ++lockDepth;
}

// Inner releases only unlock. The outermost flushes while still holding the lock, then moves the
// pending signals into a local list, so signals queued by the handlers wait for a later release;
// each button is checked as living just before it is emitted, since an earlier handler may have
// destroyed it.
HostLock::~HostLock() {
    if (--lockDepth > 0) {
        treeMutex.unlock();
        return;
    }
    flushLocked();
    std::vector<eButton*> firing;
    firing.swap(pendingSignals);
    treeMutex.unlock();
    for (eButton* button : firing) {
        bool alive;
        {
            std::lock_guard<std::recursive_mutex> guard(treeMutex);
            alive = living.count(button) != 0;
        }
        if (alive)
            button->selected.emit();
    }
}

void registerWidget(eWidget& widget) {
    living.insert(&widget);
}

void unregisterWidget(eWidget& widget) {
    living.erase(&widget);
    // A widget destroyed while its signal is pending also leaves the queue.
    pendingSignals.erase(std::remove(pendingSignals.begin(), pendingSignals.end(), &widget),
                         pendingSignals.end());
}

bool isAlive(const eWidget* widget) {
    return living.count(widget) != 0;
}

void invalidateArea(const eRect& area) {
    dirty = boundingBox(dirty, area);
}

void invalidate(const eWidget& widget) {
    // Hidden widgets dirty nothing; an open combo box also dirties its list's rectangle.
    if (!isVisible(widget))
        return;
    invalidateArea(screenRect(widget));
    if (stateOf(widget).kind == Kind::ComboBox && stateOf(widget).open)
        invalidateArea(openListRect(static_cast<const eComboBox&>(widget)));
}

void fireLater(eButton& button) {
    pendingSignals.push_back(&button);
}

void raiseWindow(eWidget& window) {
    // Dropping first keeps each window in the list once; showing a window again moves it to the
    // end, drawn last and so on top.
    dropWindow(window);
    windows.push_back(&window);
}

void dropWindow(eWidget& window) {
    windows.erase(std::remove(windows.begin(), windows.end(), &window), windows.end());
}

const std::vector<eWidget*>& shownWindows() {
    return windows;
}

eSize screenSize() {
    return eSize(pictureWidth, pictureHeight);
}

void notice(const std::string& text) {
    if (observer.notice)
        observer.notice(text);
}

// The deadline is fixed once before the loop, so it bounds the whole modal run rather than each
// key; e.g. timeoutSeconds 2.5 gives now plus 2.5 s. Each turn checks closing under the lock,
// waits for a key without it, and on a timeout or abort calls close(-1) and goes back to the
// closing check.
void runModal(eWidget& window) {
    WidgetState& state = stateOf(window);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    {
        HostLock lock;
        if (state.timeoutSeconds > 0)
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(state.timeoutSeconds));
    }
    for (;;) {
        {
            HostLock lock;
            if (state.closing)
                return;
        }
        int key = 0;
        KeyWait outcome = nextKey(key, deadline);
        HostLock lock; // button signals fire when it goes, after the key has been handled
        if (outcome != KeyWait::key) {
            window.close(-1);
            continue;
        }
        eWidgetEvent event{eWidgetEvent::keyPressed, key};
        // The window's event filter may take the key; otherwise its handler gets it.
        if (!window.eventFilter(event))
            window.eventHandler(event);
    }
}

bool keyCode(const std::string& name, int& key) {
    for (int i = 0; i < static_cast<int>(sizeof keyNames / sizeof *keyNames); ++i)
        if (name == keyNames[i]) {
            key = remoteUp + i;
            return true;
        }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        // E.g. "7" gives remoteDigit0 + 7.
        key = remoteDigit0 + (name[0] - '0');
        return true;
    }
    return false;
}

std::string keyName(int key) {
    if (key >= remoteUp && key <= remoteBlue)
        return keyNames[key - remoteUp];
    if (key >= remoteDigit0 && key <= remoteDigit0 + 9)
        return std::string(1, static_cast<char>('0' + key - remoteDigit0));
    return "?";
}

std::string quoted(const std::string& text) {
    // E.g. a"b comes out as "a\"b" with the surrounding quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// What the host's user (the emulator, a test) calls.

void attachScreen(uint8_t* pixels, int width, int height, std::mutex& screenLock) {
    // Taken so that no flush reads the picture while it is replaced; the new picture starts
    // transparent.
    HostLock lock;
    pictureWidth = width;
    pictureHeight = height;
    picture.assign(static_cast<size_t>(width) * height, transparent);
    screenPixels = pixels;
    screenMutex = &screenLock;
}

void setObserver(Observer watcher) {
    observer = std::move(watcher);
}

void pressKey(int key) {
    std::lock_guard<std::mutex> lock(keyMutex);
    keys.push_back(key);
    // Wakes every blocked loop; each rechecks the queue, and the first to get the mutex takes the
    // key.
    keyArrived.notify_all();
}

bool waitingForKey() {
    std::lock_guard<std::mutex> lock(keyMutex);
    return waitingLoops > 0 && keys.empty();
}

void clearKeys() {
    std::lock_guard<std::mutex> lock(keyMutex);
    keys.clear();
}

void abortModalLoops(bool abort) {
    std::lock_guard<std::mutex> lock(keyMutex);
    aborting = abort;
    // While aborting stays set, nextKey returns aborted without waiting; the wake lets blocked
    // loops see it.
    keyArrived.notify_all();
}

void repaintWindows() {
    HostLock lock;
    for (eWidget* window : windows)
        invalidate(*window);
}

int takeDownWindows() {
    HostLock lock;
    // A copy is walked, so the loop is unaffected if hide takes windows out of the list.
    std::vector<eWidget*> left = windows;
    for (eWidget* window : left)
        window->hide();
    return static_cast<int>(left.size());
}

} // namespace host
