#include "desktop/x11/key_injector.h"

#include <X11/extensions/XTest.h>

#include <algorithm>

#include "desktop/x11/error_trap.h"

namespace listoria::x11 {

namespace {

// The keyboard map as XGetKeyboardMapping returns it, freed on scope exit.
struct KeyboardMap {
    KeyboardMap(Display* display, int minCode, int maxCode) : first(minCode) {
        syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        count = syms ? maxCode - minCode + 1 : 0;
    }
    ~KeyboardMap() {
        if (syms) XFree(syms);
    }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    KeySym At(int code, int column) const { return syms[(code - first) * perCode + column]; }

    int first;
    int count = 0;
    int perCode = 0;
    KeySym* syms = nullptr;
};

}  // namespace

KeyInjector::KeyInjector(Display* display) : display_(display) {
    XDisplayKeycodes(display_, &minCode_, &maxCode_);
}

KeyInjector::~KeyInjector() { Restore(); }

bool KeyInjector::Send(KeySym keysym, bool down) {
    NoticeMappingChanges();
    ErrorTrap trap(display_);
    const KeyCode code = CodeFor(keysym);
    if (code == 0) return false;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    // The sync makes the following pause start once the server has the event.
    XSync(display_, False);
    return trap.Check() == 0;
}

void KeyInjector::Restore() {
    if (bound_.empty()) return;
    ErrorTrap trap(display_);
    KeySym none = NoSymbol;
    for (KeyCode code : bound_) XChangeKeyboardMapping(display_, code, 1, &none, 1);
    bound_.clear();
    codes_.clear();
    XSync(display_, False);
}

// Another client (or this one) changed the map: the cached codes may be stale.
void KeyInjector::NoticeMappingChanges() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify && event.xmapping.request != MappingPointer) codes_.clear();
    }
}

// A code whose unshifted keysym is this one; plain XKeysymToKeycode may also
// answer a code where it sits on a shifted level, which would need a modifier.
KeyCode KeyInjector::CodeFor(KeySym keysym) {
    if (auto it = codes_.find(keysym); it != codes_.end()) return it->second;
    KeyCode found = 0;
    {
        KeyboardMap map(display_, minCode_, maxCode_);
        for (int code = minCode_; code < minCode_ + map.count && !found; ++code)
            if (map.At(code, 0) == keysym) found = static_cast<KeyCode>(code);
    }
    if (!found) found = BindSpare(keysym);
    if (found) codes_[keysym] = found;
    return found;
}

KeyCode KeyInjector::BindSpare(KeySym keysym) {
    KeyCode spare = 0;
    {
        KeyboardMap map(display_, minCode_, maxCode_);
        // From the top: the highest codes are the least likely to sit on a real key.
        for (int code = minCode_ + map.count - 1; code >= minCode_ && !spare; --code) {
            bool empty = true;
            for (int column = 0; column < map.perCode && empty; ++column)
                empty = map.At(code, column) == NoSymbol;
            if (empty) spare = static_cast<KeyCode>(code);
        }
    }
    if (!spare) return 0;
    KeySym both[2] = {keysym, keysym};  // the same symbol with and without Shift
    XChangeKeyboardMapping(display_, spare, 2, both, 1);
    XSync(display_, False);
    bound_.push_back(spare);
    return spare;
}

std::vector<int> PressedKeycodes(Display* display) {
    char keys[32];
    XQueryKeymap(display, keys);
    std::vector<int> pressed;
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) pressed.push_back(code);
    return pressed;
}

}  // namespace listoria::x11
