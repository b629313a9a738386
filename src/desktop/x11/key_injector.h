// Key events through XTest, by keysym. A keysym missing from the keyboard map
// is bound to a spare keycode for the run; Restore() gives the map back.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <vector>

namespace listoria::x11 {

class KeyInjector {
public:
    explicit KeyInjector(Display* display);
    ~KeyInjector();
    KeyInjector(const KeyInjector&) = delete;
    KeyInjector& operator=(const KeyInjector&) = delete;

    // One key event; returns once the server has processed it.
    bool Send(KeySym keysym, bool down);
    // Unbinds every spare keycode bound so far.
    void Restore();
    bool HasBindings() const { return !bound_.empty(); }

private:
    KeyCode CodeFor(KeySym keysym);
    KeyCode BindSpare(KeySym keysym);
    void NoticeMappingChanges();

    Display* display_;
    int minCode_ = 0;
    int maxCode_ = 0;
    std::map<KeySym, KeyCode> codes_;  // cleared when the map changes
    std::vector<KeyCode> bound_;       // spare codes this injector bound
};

// The keycodes the server holds down at this moment (XQueryKeymap).
std::vector<int> PressedKeycodes(Display* display);

}  // namespace listoria::x11
