/*
 * Builds a message box by splitting the message at newlines into one label per line. The window is
 * sized to fit the widest line, the title and an optional symbol, then centred on the screen. An
 * OK button, when asked for, closes the window with result 1. Drawing puts the symbol on top of
 * the ordinary window drawing.
 */
#include "platform/host/message_box.h"

#include "platform/host/button.h"
#include "platform/host/core/font.h"
#include "platform/host/core/palette.h"
#include "platform/host/core/runtime.h"
#include "platform/host/core/state.h"

#include <algorithm>
#include <sstream>

using namespace host;

namespace {
// Pixel sizes of the layout: one text line's height, the border around the content, the room kept
// for the symbol, and the OK button's height.
constexpr int lineHeight = 28, margin = 16, symbolSpace = 44, buttonHeight = 30;
} // namespace

eMessageBox::eMessageBox(eString message, eString title, int flags, int defaultButton, int timeout)
    : eWindow(1) {
    HostLock lock;
    WidgetState& s = stateOf(*this);
    s.kind = Kind::MessageBox;
    s.flags = flags;
    // A negative timeout is taken as 0.
    s.timeoutSeconds = std::max(timeout, 0);
    setText(title);

    std::vector<eString> lines;
    std::istringstream text(message);
    // getline splits at '\n' only: an empty message gives no lines, and a trailing newline adds no
    // empty line.
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    int textWidth = 0;
    for (const eString& line : lines)
        textWidth = std::max(textWidth, host::textWidth(line, TextSize::normal));
    int indent = flags & (iconInformation | iconAttention) ? symbolSpace : 0;
    // Takes the largest of content, title and 220. Example: a widest line of 300 with a symbol
    // gives 300 + 44 + 32 = 376, and a title of 150 gives 182, so the width is 376.
    int width = std::max({textWidth + indent + 2 * margin,
                          host::textWidth(title, TextSize::title) + 2 * margin, 220});
    // Three lines give 3 * 28 + 32 = 116; the OK button adds 30 + 16, making 162.
    int height = static_cast<int>(lines.size()) * lineHeight + 2 * margin;
    if (flags & buttonOk)
        height += buttonHeight + margin;
    eSize screen = screenSize();
    // The client area is set first, and the size read back from the screen rectangle is what gets
    // centred.
    cresize(eSize(width, height));
    eSize outer = getSize();
    move(ePoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));

    for (size_t i = 0; i < lines.size(); ++i) {
        auto* label = new eLabel(this);
        label->move(ePoint(margin + indent, margin + static_cast<int>(i) * lineHeight));
        label->resize(eSize(textWidth, lineHeight));
        label->setText(lines[i]);
    }
    if (flags & buttonOk) {
        auto* ok = new eButton(this);
        // The button is 100 wide, centred in the client width, with its bottom one margin above
        // the client's bottom.
        ok->move(ePoint((width - 100) / 2, height - margin - buttonHeight));
        ok->resize(eSize(100, buttonHeight));
        ok->setText("OK");
        // close(1) only records the result and sets the closing flag; the running exec() loop ends
        // after that.
        ok->selected.connect([this] { close(1); });
        if (defaultButton == 1)
            setFocus(ok);
    }
}

// The labels and the button go with the window.
eMessageBox::~eMessageBox() = default;

// The window, and the information (blue, "i") or attention (red, "!") symbol left of the text.
void eMessageBox::redrawWidget(eCanvas& canvas, const eRect& area) {
    HostLock lock;
    eWindow::redrawWidget(canvas, area);
    int flags = stateOf(*this).flags;
    if (!(flags & (iconInformation | iconAttention)))
        return;
    eRect client = clientRect(*this);
    bool attention = flags & iconAttention;
    // A disc of radius 14 is centred beside the first text line, inside the space the symbol
    // indent leaves.
    int centreX = client.left() + margin + 14, centreY = client.top() + margin + lineHeight / 2;
    canvas.disc(centreX, centreY, 14, attention ? red : blue);
    canvas.text(eRect(ePoint(centreX - 14, centreY - 14), eSize(28, 28)), attention ? "!" : "i",
                white, attention ? red : blue, 1);
}
