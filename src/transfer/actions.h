// The elementary actions of a transfer run. A run is a plain list of these, so
// the same plan feeds the player, the preview tool and the tests.
#pragma once

#include <string>
#include <vector>

#include "desktop/keys.h"

namespace listoria {

struct Action {
    enum class Type { Activate, Maximise, Click, KeyEvent, Pause, Clipboard };
    Type type;
    Key key = Key::Tab;  // KeyEvent
    bool down = false;   // KeyEvent: true for down, false for up
    int ms = 0;          // Pause
    int x = 0, y = 0;    // Click, relative to the target window
    std::string text;    // Clipboard, UTF-8

    static Action Activate() { return {Type::Activate, Key::Tab, false, 0, 0, 0, {}}; }
    static Action Maximise() { return {Type::Maximise, Key::Tab, false, 0, 0, 0, {}}; }
    static Action Click(int x, int y) { return {Type::Click, Key::Tab, false, 0, x, y, {}}; }
    static Action KeyDown(Key k) { return {Type::KeyEvent, k, true, 0, 0, 0, {}}; }
    static Action KeyUp(Key k) { return {Type::KeyEvent, k, false, 0, 0, 0, {}}; }
    static Action Pause(int ms) { return {Type::Pause, Key::Tab, false, ms, 0, 0, {}}; }
    static Action Clipboard(std::string text) {
        return {Type::Clipboard, Key::Tab, false, 0, 0, 0, std::move(text)};
    }

    friend bool operator==(const Action&, const Action&) = default;
};

using Plan = std::vector<Action>;

// One line of the preview: "activate", "maximise", "click X Y", "pause MS",
// "key NAME down|up", "clip <JSON string>".
std::string FormatAction(const Action& action);

}  // namespace listoria
