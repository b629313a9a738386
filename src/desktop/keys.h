// The keys a transfer presses, as every desktop knows them.
#pragma once

namespace listoria {

// Named after their Windows virtual keys.
enum class Key { Tab, Shift, Control, Space, Prior, Next, Up, Down, Delete, V };

const char* KeyName(Key key);  // "VK_TAB", ..., "V"

}  // namespace listoria
