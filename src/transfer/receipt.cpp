#include "transfer/receipt.h"

#include <algorithm>

namespace listoria {

namespace {

// CR LF and a lone CR as LF.
std::string WithLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool Holds(const ControlState& held, const ControlState& intended) {
    if (intended.text)
        return held.text && !held.checked && !held.selected && WithLineFeeds(*held.text) == WithLineFeeds(*intended.text);
    return held == intended;
}

}  // namespace

std::optional<ControlState> IntendedState(const ListingValues& values, std::size_t value) {
    if (value >= kValueCount) return std::nullopt;
    switch (kValueTable[value].kind) {
    case ValueKind::Text:
    case ValueKind::MultiLineText:
        if (values.Text(value).empty()) return std::nullopt;
        return ControlState{.text = values.Text(value)};
    case ValueKind::Flag:
        // A box the page shows ticked is toggled when the flag is off: either
        // way the box ends as the flag.
        return ControlState{.checked = values.Flag(value)};
    case ValueKind::Choice:
        // The walk goes to the first option and down by the index; an unset
        // list stays on the first.
        if (value == ValueIndex("sleep_time")) return std::nullopt;
        return ControlState{.selected = std::max(values.Index(value), 0)};
    case ValueKind::Radio:
        // Up to the first button, and Down to the second for 1.
        return ControlState{.selected = values.Index(value) == 1 ? 1 : 0};
    }
    return std::nullopt;
}

Receipt CompareWithListing(const ListingValues& values, const std::vector<NotedControl>& readings) {
    Receipt receipt;
    for (const NotedControl& reading : readings) {
        const std::optional<ControlState> intended = IntendedState(values, reading.key);
        if (!intended) continue;
        receipt.read.push_back(reading.key);
        if (!Holds(reading.state, *intended)) receipt.differing.push_back(reading);
    }
    return receipt;
}

}  // namespace listoria
