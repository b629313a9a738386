#include "desktop/x11/key_injector.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

struct XkbDescFree {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using XkbDesc = std::unique_ptr<XkbDescRec, XkbDescFree>;

// The XKB name of the key at a Latin letter's place on a QWERTY keyboard
// ("AB04" for v): the same physical key on every layout, whatever it types.
std::optional<std::string> LetterKeyName(KeySym keysym) {
    static constexpr std::pair<std::string_view, std::string_view> rows[] = {
        {"qwertyuiop", "AD"}, {"asdfghjkl", "AC"}, {"zxcvbnm", "AB"}};
    if (keysym < XK_a || keysym > XK_z) return std::nullopt;
    const char letter = static_cast<char>('a' + (keysym - XK_a));
    for (const auto& [letters, row] : rows)
        if (auto column = letters.find(letter); column != std::string_view::npos) {
            const auto number = static_cast<char>(column + 1);
            return std::string(row) + static_cast<char>('0' + number / 10) + static_cast<char>('0' + number % 10);
        }
    return std::nullopt;
}

}  // namespace

KeyInjector::KeyInjector(Display* display) : display_(display) {
    XDisplayKeycodes(display_, &minCode_, &maxCode_);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkbEvent_, &error, &major, &minor)) {
        // A new layout, a changed map or another active group changes which
        // key gives which keysym.
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    } else {
        xkbEvent_ = -1;
    }
}

KeyInjector::~KeyInjector() { Restore(); }

bool KeyInjector::Send(KeySym keysym, bool down) {
    NoticeMappingChanges();
    const KeyCode code = CodeFor(keysym);
    if (code == 0) return false;
    // Flushed, not synced: the server handles requests in order, so the next
    // query or sync (the focus check, a pause) returns once it has the event.
    // The code is one of the map's, so the request cannot fail.
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XFlush(display_);
    return true;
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

std::optional<int> KeyInjector::LockedGroup() {
    if (xkbEvent_ < 0) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    return state.locked_group;
}

void KeyInjector::LockGroup(int group) {
    if (xkbEvent_ < 0) return;
    XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(display_, False);
}

// Another client (or this one) changed the map or the active group: the
// cached codes may be stale.
void KeyInjector::NoticeMappingChanges() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const bool mapping = event.type == MappingNotify || (xkbEvent_ >= 0 && event.type == xkbEvent_);
        if (mapping)
            Notice(event);
        else if (forward_)
            forward_(event);
    }
}

void KeyInjector::Notice(const XEvent& event) {
    if (event.type == MappingNotify && event.xmapping.request != MappingPointer) codes_.clear();
    if (xkbEvent_ >= 0 && event.type == xkbEvent_) codes_.clear();
}

void KeyInjector::Prepare(std::span<const KeySym> keysyms) {
    NoticeMappingChanges();
    std::vector<KeySym> missing;
    for (KeySym keysym : keysyms)
        if (!codes_.contains(keysym)) missing.push_back(keysym);
    if (missing.empty()) return;
    // One fetch of the map and the state for all of them.
    XkbDesc xkb(xkbEvent_ >= 0 ? XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd) : nullptr);
    XkbStateRec state{};
    if (xkb && XkbGetState(display_, XkbUseCoreKbd, &state) != Success) xkb.reset();
    for (KeySym keysym : missing)
        if (const KeyCode found = FindKey(keysym, xkb.get(), state.group)) codes_[keysym] = found;
}

void KeyInjector::PrepareAndBind(std::span<const KeySym> keysyms) {
    Prepare(keysyms);
    for (KeySym keysym : keysyms)
        if (!codes_.contains(keysym)) CodeFor(keysym);
}

void KeyInjector::UseLetterPlaces(bool use) {
    if (use == letterPlaces_) return;
    letterPlaces_ = use;
    codes_.clear();
}

KeyCode KeyInjector::CodeFor(KeySym keysym) {
    if (auto it = codes_.find(keysym); it == codes_.end()) Prepare({&keysym, 1});
    if (auto it = codes_.find(keysym); it != codes_.end()) return it->second;
    const KeyCode spare = BindSpare(keysym);
    if (spare) codes_[keysym] = spare;
    return spare;
}

KeyCode KeyInjector::FindKey(KeySym keysym, XkbDescPtr xkb, int group) {
    if (!xkb) {
        // No XKB: the core map, whose first column is the unshifted keysym.
        KeyboardMap map(display_, minCode_, maxCode_);
        for (int code = minCode_; code < minCode_ + map.count; ++code)
            if (map.At(code, 0) == keysym) return static_cast<KeyCode>(code);
        return 0;
    }

    // 1. A key that gives the keysym unshifted in the active group. Plain
    //    XKeysymToKeycode may answer a key of another group or level, which
    //    would type something else or need a modifier.
    const unsigned activeState = XkbBuildCoreState(0, group);
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        unsigned modsUsed = 0;
        KeySym produced = NoSymbol;
        if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code), activeState, &modsUsed, &produced) &&
            produced == keysym)
            return static_cast<KeyCode>(code);
    }
    // 2. A key that holds it unshifted in another group: the key the user
    //    presses for it (Control+V on a Russian layout beside a US one).
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        const int groups = XkbKeyNumGroups(xkb, code);
        for (int other = 0; other < groups; ++other)
            if (XkbKeySymEntry(xkb, code, 0, other) == keysym) return static_cast<KeyCode>(code);
    }
    // 3. A letter no group has: the key at its place on the keyboard, for a
    //    browser that takes that key as the letter's shortcut.
    if (auto name = letterPlaces_ ? LetterKeyName(keysym) : std::nullopt;
        name && XkbGetNames(display_, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
            if (std::string_view(xkb->names->keys[code].name, strnlen(xkb->names->keys[code].name, XkbKeyNameLength)) ==
                    *name &&
                XkbKeyNumGroups(xkb, code) > 0)
                return static_cast<KeyCode>(code);
    }
    return 0;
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
    ErrorTrap trap(display_);
    KeySym both[2] = {keysym, keysym};  // the same symbol with and without Shift
    XChangeKeyboardMapping(display_, spare, 2, both, 1);
    bound_.push_back(spare);  // undone at Restore even if refused: an empty code stays empty
    return trap.Check() == 0 ? spare : 0;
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
