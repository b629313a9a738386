// The keys a transfer sends, as a virtual keyboard sends them: evdev codes and
// a keymap holding exactly these, so the user's own layout never matters.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/wayland/keymap.h"
#include "desktop/keys.h"

namespace listoria::wayland {

std::uint32_t EvdevCode(Key key);
std::vector<KeyBinding> TransferKeys();

}  // namespace listoria::wayland
