// The keymap the Wayland desktop uploads: exactly the transfer's keys, each
// where its evdev code says, and the modifiers its Shift and Control produce.
// No compositor needed.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "desktop/wayland/keymap.h"
#include "desktop/wayland/transfer_keys.h"

namespace listoria::wayland {
namespace {

constexpr std::uint32_t kXkbOffset = 8;

// The unshifted keysym name of every key the keymap text defines.
std::map<std::uint32_t, std::string> KeysOf(const std::string& text) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    std::map<std::uint32_t, std::string> keys;
    if (!keymap) return keys;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap.get()); code <= xkb_keymap_max_keycode(keymap.get());
         ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap.get(), code, 0, 0, &syms) < 1) continue;
        char name[64];
        xkb_keysym_get_name(syms[0], name, sizeof name);
        keys[code - kXkbOffset] = name;
    }
    return keys;
}

TEST(TransferKeymap, HoldsExactlyTheTransfersKeysAtTheirCodes) {
    VirtualKeymap keymap(TransferKeys());
    const std::map<Key, std::string> expected = {
        {Key::Tab, "Tab"},     {Key::Shift, "Shift_L"}, {Key::Control, "Control_L"}, {Key::Space, "space"},
        {Key::Prior, "Prior"}, {Key::Next, "Next"},     {Key::Up, "Up"},             {Key::Down, "Down"},
        {Key::Delete, "Delete"}, {Key::V, "v"},    {Key::F6, "F6"}};
    std::map<std::uint32_t, std::string> wanted;
    for (const auto& [key, name] : expected) wanted[EvdevCode(key)] = name;
    EXPECT_EQ(KeysOf(keymap.text()), wanted);
    // Complete in itself: nothing left for the reader to include.
    EXPECT_EQ(keymap.text().find("include"), std::string::npos);
}

TEST(TransferKeymap, ShiftAndControlSetTheirModifiersUntilReleased) {
    VirtualKeymap keymap(TransferKeys());
    constexpr std::uint32_t kShift = 1u << 0, kControl = 1u << 2;  // xkb's fixed Shift and Control bits
    EXPECT_EQ(keymap.Update(EvdevCode(Key::Shift), true).depressed, kShift);
    EXPECT_EQ(keymap.Update(EvdevCode(Key::Tab), true).depressed, kShift);
    EXPECT_EQ(keymap.Update(EvdevCode(Key::Tab), false).depressed, kShift);
    EXPECT_EQ(keymap.Update(EvdevCode(Key::Control), true).depressed, kShift | kControl);
    EXPECT_EQ(keymap.Update(EvdevCode(Key::Shift), false).depressed, kControl);
    EXPECT_EQ(keymap.Update(EvdevCode(Key::Control), false).depressed, 0u);
    keymap.Update(EvdevCode(Key::Shift), true);
    keymap.Reset();
    EXPECT_EQ(keymap.Update(EvdevCode(Key::V), true).depressed, 0u);
}

}  // namespace
}  // namespace listoria::wayland
