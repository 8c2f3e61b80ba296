#pragma once
// What the program hosting the widgets (the emulator, a test) does with the host: give it the
// screen, the font and the keys, watch what it shows, and describe it in text.

#include "platform/host/core/font.h" // loadFont: the lettering
#include "platform/host/geometry.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace host {

// The framebuffer the host draws into, and the lock every other reader and writer of it in
// this process takes. Until it is given, the host draws only into its own picture.
void attachScreen(uint8_t* pixels, int width, int height, std::mutex& screenLock);

// notice: a line for the event log (a window shown or hidden); waitingForKey: a modal loop has
// started waiting for a key with none queued. Both are called on the host's thread.
struct Observer {
    std::function<void(const std::string& text)> notice;
    std::function<void()> waitingForKey;
};
void setObserver(Observer observer);

// Queues a key for the innermost modal loop.
void pressKey(int key);
// A modal loop is waiting and no key is queued.
bool waitingForKey();
void clearKeys();
// While set, every modal loop ends at once with -1 and a new one ends as soon as it starts.
void abortModalLoops(bool abort);

// What the host shows, one line each (see the emulator's help for the form).
std::string describeScreen();
// Paints the host's windows again (after someone else painted over them).
void repaintWindows();
// Hides and forgets every window still shown: their code is going away with its plug-in.
// Returns how many there were.
int takeDownWindows();

} // namespace host
