// Key events through XTest, by keysym, pressed the way a person with the
// user's keyboard would press them: the key that gives the keysym in the
// active group; for a letter the active group lacks, the key that holds it in
// another group or sits at its place on the keyboard (Chromium takes such a
// key, with Control, as the Latin letter's shortcut). Only a keysym no key
// can give is bound to a spare keycode for the run; Restore() gives the map
// back. For a browser that goes by the layouts only (Firefox) a letter no
// layout has is bound to a spare keycode as well, instead of its place.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace listoria::x11 {

class KeyInjector {
public:
    explicit KeyInjector(Display* display);
    ~KeyInjector();
    KeyInjector(const KeyInjector&) = delete;
    KeyInjector& operator=(const KeyInjector&) = delete;

    // One key event, sent; the server has it by the next round trip.
    bool Send(KeySym keysym, bool down);
    // Looks the keys up ahead (one fetch of the map for all), so that the
    // first press of each costs no round trips in the middle of a run.
    void Prepare(std::span<const KeySym> keysyms);
    // Looks the keys up like Prepare and binds a spare keycode for each that
    // no key gives, so that clients see the new map well before its first press.
    void PrepareAndBind(std::span<const KeySym> keysyms);
    // Whether a letter no layout has is typed by the key at its place (true,
    // the default) or by a spare keycode bound to it.
    void UseLetterPlaces(bool use);
    // Unbinds every spare keycode bound so far.
    void Restore();
    bool HasBindings() const { return !bound_.empty(); }

    // The keyboard group the user has locked (the active layout), or nullopt
    // without the XKB extension; LockGroup makes it the active one again.
    std::optional<int> LockedGroup();
    void LockGroup(int group);

    // The connection's events are read here too (before each key): the
    // desktop that shares the connection takes note of a change of the map or
    // the group with Notice, and gets the other events through forward.
    void Notice(const XEvent& event);
    void ForwardOtherEvents(std::function<void(const XEvent&)> forward) { forward_ = std::move(forward); }

private:
    KeyCode CodeFor(KeySym keysym);
    KeyCode FindKey(KeySym keysym, XkbDescPtr xkb, int group);  // xkb null: the core map
    KeyCode BindSpare(KeySym keysym);
    void NoticeMappingChanges();

    Display* display_;
    int minCode_ = 0;
    int maxCode_ = 0;
    int xkbEvent_ = -1;                // XKB's event base; -1 without XKB
    bool letterPlaces_ = true;
    std::map<KeySym, KeyCode> codes_;  // cleared when the map or the group changes
    std::vector<KeyCode> bound_;       // spare codes this injector bound
    std::function<void(const XEvent&)> forward_;
};

// The keycodes the server holds down at this moment (XQueryKeymap).
std::vector<int> PressedKeycodes(Display* display);

}  // namespace listoria::x11
