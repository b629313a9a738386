/*
 * Turns one action into one line of text, choosing the wording by the action's type and reading
 * only the fields that type uses. Clipboard text passes through a JSON escaper first, so a line
 * break inside it can't split the line.
 */
#include "transfer/actions.h"

#include <cstdio>

namespace listoria {

namespace {

// A JSON string literal; UTF-8 passes through, control characters are escaped.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be negative and
    // pass for control characters below.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string FormatAction(const Action& action) {
    switch (action.type) {
        case Action::Type::Activate: return "activate";
        case Action::Type::Maximise: return "maximise";
        case Action::Type::Click:
            return "click " + std::to_string(action.x) + " " + std::to_string(action.y);
        case Action::Type::KeyEvent:
            return std::string("key ") + KeyName(action.key) + (action.down ? " down" : " up");
        case Action::Type::Pause: return "pause " + std::to_string(action.ms);
        case Action::Type::Clipboard: return "clip " + JsonString(action.text);
    }
    // Reached only by a value outside the enumeration, since each listed type returns above.
    return "?";
}

}  // namespace listoria
