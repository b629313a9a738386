// One virtual keyboard with its own keymap. It tracks the keys it holds down,
// so that it can let go of all of them before it goes.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/wayland/keymap.h"

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace listoria::wayland {

class VirtualKeyboard {
public:
    // On the connection's thread: creates the keyboard and uploads the keymap.
    VirtualKeyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat, VirtualKeymap& keymap);
    // Releases every key still down, then destroys the keyboard.
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool ok() const { return ok_; }
    // Whether this keyboard holds the key down.
    bool IsDown(std::uint32_t evdevCode) const;
    // One key event, with the modifier state it leads to.
    void Send(std::uint32_t evdevCode, bool down);
    // Lets go of every key still down, the last pressed first.
    void ReleaseAll();

private:
    zwp_virtual_keyboard_v1* keyboard_;
    VirtualKeymap& keymap_;
    VirtualKeymap::Modifiers modifiers_;
    std::vector<std::uint32_t> down_;
    bool ok_ = false;
};

// Milliseconds for the events' time stamps (a monotonic clock, as input devices use).
std::uint32_t EventTime();

}  // namespace listoria::wayland
