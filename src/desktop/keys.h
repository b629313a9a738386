// The keys a transfer presses, as every desktop knows them.
#pragma once

namespace listoria {

// Named after their Windows virtual keys.
enum class Key { Tab, Shift, Control, Space, Prior, Next, Up, Down, Delete, V, F6 };

inline constexpr Key kAllKeys[] = {Key::Tab,  Key::Shift, Key::Control, Key::Space, Key::Prior, Key::Next,
                                   Key::Up,   Key::Down,  Key::Delete,  Key::V,     Key::F6};

const char* KeyName(Key key);  // "VK_TAB", ..., "V", "VK_F6"

}  // namespace listoria
