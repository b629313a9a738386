/*
 * Maps each transfer key to a fixed string literal, so the returned pointer stays valid and is
 * never freed.
 */
#include "desktop/keys.h"

namespace listoria {

const char* KeyName(Key key) {
    switch (key) {
        case Key::Tab: return "VK_TAB";
        case Key::Shift: return "VK_SHIFT";
        case Key::Control: return "VK_CONTROL";
        case Key::Space: return "VK_SPACE";
        case Key::Prior: return "VK_PRIOR";
        case Key::Next: return "VK_NEXT";
        case Key::Up: return "VK_UP";
        case Key::Down: return "VK_DOWN";
        case Key::Delete: return "VK_DELETE";
        case Key::V: return "V";
        case Key::F6: return "VK_F6";
    }
    // Reached only by a value outside the enum.
    return "?";
}

}  // namespace listoria
