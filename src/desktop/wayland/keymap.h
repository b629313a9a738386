// An xkb keymap holding only the keys a virtual keyboard sends, so that the
// user's own layout never changes what arrives, and the modifier state those
// keys produce (a virtual keyboard reports its modifiers itself).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace listoria::wayland {

struct KeyBinding {
    std::uint32_t evdevCode;  // linux/input-event-codes.h
    std::string symbols;      // the key's levels in xkb syntax, e.g. "Tab, ISO_Left_Tab"
};

class VirtualKeymap {
public:
    struct Modifiers {
        std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
        friend bool operator==(const Modifiers&, const Modifiers&) = default;
    };

    // Compiles the keymap; throws std::runtime_error when xkb refuses it.
    explicit VirtualKeymap(const std::vector<KeyBinding>& keys);
    ~VirtualKeymap();
    VirtualKeymap(const VirtualKeymap&) = delete;
    VirtualKeymap& operator=(const VirtualKeymap&) = delete;

    // The complete keymap in xkb's text format (nothing left to include).
    const std::string& text() const { return text_; }
    // Feeds one key event and returns the modifiers in force after it.
    Modifiers Update(std::uint32_t evdevCode, bool down);
    // Back to no key down.
    void Reset();

private:
    struct Xkb;
    std::unique_ptr<Xkb> xkb_;
    std::string text_;
};

// A sealed memory file holding the text and its terminating NUL, as the
// keymap request wants it; -1 on failure.
int KeymapFile(const std::string& text);

}  // namespace listoria::wayland
