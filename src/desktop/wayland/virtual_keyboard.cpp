/*
 * Sends key events through a virtual keyboard and keeps two things in step with them: the list of
 * held keys and the modifier state computed by the keymap. Both change only in Send, which
 * ReleaseAll and the destructor also go through. Requests are merely queued here; the caller
 * flushes the connection.
 */
#include "desktop/wayland/virtual_keyboard.h"

#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>

#include "virtual-keyboard-client-protocol.h"

namespace listoria::wayland {

namespace {

constexpr std::uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard's keymap_format.xkb_v1
constexpr std::uint32_t kPressed = 1, kReleased = 0;

}  // namespace

std::uint32_t EventTime() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast wraps after about 49.7 days of clock time, so only differences between stamps mean
    // anything.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

VirtualKeyboard::VirtualKeyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat, VirtualKeymap& keymap)
    : keyboard_(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat)), keymap_(keymap) {
    keymap_.Reset();
    const int fd = KeymapFile(keymap_.text());
    // Leaves ok() false, which callers check before sending; the keyboard object exists all the
    // same and the destructor still destroys it.
    if (fd < 0) return;
    zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd,
                                   static_cast<std::uint32_t>(keymap_.text().size() + 1));
    close(fd);  // the request carries a duplicate
    ok_ = true;
}

VirtualKeyboard::~VirtualKeyboard() {
    ReleaseAll();
    zwp_virtual_keyboard_v1_destroy(keyboard_);
}

bool VirtualKeyboard::IsDown(std::uint32_t evdevCode) const {
    return std::find(down_.begin(), down_.end(), evdevCode) != down_.end();
}

// Ends because each Send with false removes the key from the list. With Control then V held, V
// goes up first, then Control.
void VirtualKeyboard::ReleaseAll() {
    while (!down_.empty()) Send(down_.back(), false);
}

void VirtualKeyboard::Send(std::uint32_t evdevCode, bool down) {
    zwp_virtual_keyboard_v1_key(keyboard_, EventTime(), evdevCode, down ? kPressed : kReleased);
    if (down) {
        // A repeated press is listed once, so one release clears it.
        if (std::find(down_.begin(), down_.end(), evdevCode) == down_.end()) down_.push_back(evdevCode);
    } else {
        down_.erase(std::remove(down_.begin(), down_.end(), evdevCode), down_.end());
    }
    // The compositor takes a virtual keyboard's modifiers from the client,
    // not from its keys.
    const VirtualKeymap::Modifiers modifiers = keymap_.Update(evdevCode, down);
    // Control down sends its key and then new modifiers; a V after it changes none and sends only
    // its key.
    if (modifiers != modifiers_) {
        modifiers_ = modifiers;
        zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers.depressed, modifiers.latched, modifiers.locked,
                                          modifiers.group);
    }
}

}  // namespace listoria::wayland
