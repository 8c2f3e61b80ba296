#pragma once
// The base of everything the GUI host shows: windows and the controls inside them.
//
// A window is placed on the screen by its client area (cmove, cresize); a control is placed in
// its parent's client area (move, resize). A widget is shown when it and all its parents are.
// Children belong to their parent: deleting a widget deletes the children it still has.
//
// Remote-control keys reach the window whose exec() runs innermost: the window's eventFilter
// sees each key first (colour keys activate the control with that shortcut), then the focused
// control's keyDown, then the window's eventHandler (up/down/left/right move the focus, exit
// ends exec). Handlers connected to a button's signal run after the host has finished with the
// key, outside the host's lock, so they may block (sleep, system) and open windows of their own.

#include "platform/host/geometry.h"
#include "platform/host/host_string.h"

class eWidget;
namespace host {
struct WidgetState;
WidgetState& stateOf(const eWidget& widget);
} // namespace host

// Remote-control keys, as keyDown and keyUp receive them.
enum eRemoteKey : int {
    remoteUp = 1,
    remoteDown,
    remoteLeft,
    remoteRight,
    remoteOk,
    remoteExit,
    remoteMenu,
    remoteRed,
    remoteGreen,
    remoteYellow,
    remoteBlue,
    remoteDigit0 = 100, // remoteDigit0 + n for the digit n
};

// What the host hands to eventFilter and eventHandler.
struct eWidgetEvent {
    enum Type {
        keyPressed, // a remote-control key, in key
        activate,   // OK on the widget, or its shortcut key: a button fires, a check box toggles
    };
    Type type;
    int key;
};

// The host's drawing surface, handed to redrawWidget and eraseBackground.
class eCanvas;

class eWidget {
  public:
    // takeFocus: 1 when the widget can have the keyboard focus.
    explicit eWidget(eWidget* parent = nullptr, int takeFocus = 0);
    virtual ~eWidget();

    // Overridable behaviour, in this order. The host calls them; a widget that overrides none
    // behaves as the host's own.
    virtual void willShow();
    virtual void willHide();
    virtual void setPalette();
    // Returns 1 when the event was taken.
    virtual int eventFilter(const eWidgetEvent& event);
    virtual int keyDown(int key);
    virtual int keyUp(int key);
    virtual void gotFocus();
    virtual void lostFocus();
    virtual void recalcClientRect();
    virtual int eventHandler(const eWidgetEvent& event);
    virtual void redrawWidget(eCanvas& canvas, const eRect& area);
    virtual void eraseBackground(eCanvas& canvas, const eRect& area);
    // Properties by name ("text", "helptext", "shortcut"); returns 0 when known, -1 when not.
    virtual int setProperty(const eString& property, const eString& value);

    void move(const ePoint& position);
    void resize(const eSize& size);
    void cmove(const ePoint& clientPosition);
    void cresize(const eSize& clientSize);
    // Caption of a label, button or check box; title of a window.
    void setText(const eString& text);
    // What the window's status bar shows while this widget has the focus.
    void setHelpText(const eString& text);
    // The remote-control key that activates this widget: "red", "green", "yellow" or "blue".
    void setShortcut(const eString& key);
    void show();
    void hide();
    // Runs this window modally: returns the result handed to close(), -1 after the exit key.
    int exec();
    void close(int result);
    void setFocus(eWidget* child);

    const eString& getText() const;
    const eString& getHelpText() const;
    ePoint getPosition() const; // in the parent's client area, or on the screen for a window
    eSize getSize() const;
    eWidget* getParent() const;
    eWidget* getFocus() const; // the focused control of this widget's window
    bool isVisible() const;

  private:
    friend host::WidgetState& host::stateOf(const eWidget& widget);
    host::WidgetState* state;
};

// A widget drawn with a decoration of the host's skin, named at construction.
class eDecoWidget : public eWidget {
  public:
    eDecoWidget(eWidget* parent, int takeFocus, const char* decoration);
    // Applies the decoration named at construction (a frame around the widget); 0 when the skin
    // knows the name, -1 when it does not.
    int loadDeco();
};
