/*
 * Builds an xkb keymap from a short list of keys, tracks the modifiers those keys produce, and
 * puts keymap text into a sealed memory file. The constructor generates source text, has xkbcommon
 * compile it and keeps the expanded result as text, together with a state object started from the
 * same keymap. Each key event must go through Update in the order it is sent, since the modifiers
 * returned depend on the events before it.
 */
#include "desktop/wayland/keymap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <stdexcept>

namespace listoria::wayland {

namespace {

// xkb keycodes are evdev codes shifted by 8.
constexpr std::uint32_t kXkbOffset = 8;

// Each key gets a name made from its xkb keycode. Evdev code 15 with the symbols "Tab,
// ISO_Left_Tab" becomes "<K23> = 23;" in the keycodes and "key <K23> { [ Tab, ISO_Left_Tab ] };"
// in the symbols.
std::string KeymapSource(const std::vector<KeyBinding>& keys) {
    std::string codes, symbols;
    for (const KeyBinding& key : keys) {
        const std::string name = "<K" + std::to_string(key.evdevCode + kXkbOffset) + ">";
        codes += "    " + name + " = " + std::to_string(key.evdevCode + kXkbOffset) + ";\n";
        symbols += "    key " + name + " { [ " + key.symbols + " ] };\n";
    }
    // The maximum of 255 leaves room for evdev codes up to 247. The modifier_map lines tie Shift
    // and Control to the keys that carry Shift_L and Control_L.
    return "xkb_keymap {\n"
           "  xkb_keycodes \"listoria\" {\n    minimum = 8;\n    maximum = 255;\n" + codes + "  };\n"
           "  xkb_types \"listoria\" { include \"complete\" };\n"
           "  xkb_compatibility \"listoria\" { include \"complete\" };\n"
           "  xkb_symbols \"listoria\" {\n" + symbols +
           "    modifier_map Shift { Shift_L };\n"
           "    modifier_map Control { Control_L };\n"
           "  };\n"
           "};\n";
}

}  // namespace

struct VirtualKeymap::Xkb {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    // The checks matter when the constructor throws halfway: the members not reached yet are still
    // null.
    ~Xkb() {
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

VirtualKeymap::VirtualKeymap(const std::vector<KeyBinding>& keys) : xkb_(std::make_unique<Xkb>()) {
    // No environment: the user's XKB_DEFAULT_* settings must not leak in.
    xkb_->context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!xkb_->context) throw std::runtime_error("no xkb context");
    const std::string source = KeymapSource(keys);
    xkb_->keymap = xkb_keymap_new_from_string(xkb_->context, source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!xkb_->keymap) throw std::runtime_error("xkb refused the keymap");
    // Written out complete, so that the compositor and the clients need no
    // include files of their own to read it.
    char* complete = xkb_keymap_get_as_string(xkb_->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!complete) throw std::runtime_error("xkb could not write the keymap");
    text_ = complete;
    free(complete);
    xkb_->state = xkb_state_new(xkb_->keymap);
    if (!xkb_->state) throw std::runtime_error("no xkb state");
}

// Defined here because Xkb is incomplete in the header, where unique_ptr could not delete it.
VirtualKeymap::~VirtualKeymap() = default;

VirtualKeymap::Modifiers VirtualKeymap::Update(std::uint32_t evdevCode, bool down) {
    // The state is updated before it is read, so the result includes this key. With evdev code 42
    // bound to Shift_L, pressing it gives depressed 1 and releasing it gives 0 again.
    xkb_state_update_key(xkb_->state, evdevCode + kXkbOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    return {xkb_state_serialize_mods(xkb_->state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(xkb_->state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(xkb_->state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(xkb_->state, XKB_STATE_LAYOUT_EFFECTIVE)};
}

void VirtualKeymap::Reset() {
    // The new state is made before the old one is dropped, so a failed allocation leaves the old
    // state usable, with its keys still down.
    xkb_state* fresh = xkb_state_new(xkb_->keymap);
    if (!fresh) return;
    xkb_state_unref(xkb_->state);
    xkb_->state = fresh;
}

int KeymapFile(const std::string& text) {
    // Seals can be added later only if the file is created with MFD_ALLOW_SEALING.
    const int fd = memfd_create("listoria-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const char* data = text.c_str();
    // One more than the length, to include the NUL that c_str() guarantees: a text of 3 bytes
    // writes 4.
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written <= 0) {
            close(fd);
            return -1;
        }
        // A write may take only part of the data, so the loop goes on from where it stopped.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The compositor maps it; nobody may change it under its feet.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The descriptor now belongs to the caller, who has to close it.
    return fd;
}

}  // namespace listoria::wayland
