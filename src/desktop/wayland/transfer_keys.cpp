/*
 * Translates the program's keys to evdev codes and pairs the same codes with the keysyms for the
 * keymap. A key added to one function needs adding to the other, or it is sent without a symbol.
 */
#include "desktop/wayland/transfer_keys.h"

#include <linux/input-event-codes.h>

namespace listoria::wayland {

std::uint32_t EvdevCode(Key key) {
    switch (key) {
    case Key::Tab: return KEY_TAB;
    case Key::Shift: return KEY_LEFTSHIFT;
    case Key::Control: return KEY_LEFTCTRL;
    case Key::Space: return KEY_SPACE;
    case Key::Prior: return KEY_PAGEUP;
    case Key::Next: return KEY_PAGEDOWN;
    case Key::Up: return KEY_UP;
    case Key::Down: return KEY_DOWN;
    case Key::Delete: return KEY_DELETE;
    case Key::V: return KEY_V;
    case Key::F6: return KEY_F6;
    }
    return KEY_RESERVED;
}

std::vector<KeyBinding> TransferKeys() {
    // Two names are the plain and the shifted level: KEY_TAB with Shift gives ISO_Left_Tab.
    return {{KEY_TAB, "Tab, ISO_Left_Tab"}, {KEY_LEFTSHIFT, "Shift_L"}, {KEY_LEFTCTRL, "Control_L"},
            {KEY_SPACE, "space"},           {KEY_PAGEUP, "Prior"},      {KEY_PAGEDOWN, "Next"},
            {KEY_UP, "Up"},                 {KEY_DOWN, "Down"},         {KEY_DELETE, "Delete"},
            {KEY_V, "v, V"},                {KEY_F6, "F6"}};
}

}  // namespace listoria::wayland
