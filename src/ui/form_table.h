// The designed form: the window itself and every control on it, its kind,
// parent, geometry and text. Rows are in tab order, each container followed by
// its own children, so walking the table depth-first gives the window's tab
// order. Every front end builds its window from this one table.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace listoria::ui {

enum class ControlKind {
    Panel,     // plain container without frame or caption
    Edit,      // single-line edit box
    Memo,      // multi-line edit box
    Check,     // check box without text; its caption is a separate label
    Combo,     // drop-down list; items come from the listing table
    Radio,     // frame holding two radio buttons; texts from the listing table
    Group,     // group box with a caption
    Button,    // push button
    Label,     // one line of text
    Note,      // a label in the 3-D dark-shadow colour
    Link,      // a link label opening the address it shows
};

// Panels and group boxes hold controls and pass the focus on to them; labels
// of every sort take no focus; every other control is one stop of the tab order.
constexpr bool IsTabStop(ControlKind kind) {
    switch (kind) {
    case ControlKind::Panel:
    case ControlKind::Group:
    case ControlKind::Label:
    case ControlKind::Note:
    case ControlKind::Link:
        return false;
    default:
        return true;
    }
}

constexpr bool IsContainer(ControlKind kind) {
    return kind == ControlKind::Panel || kind == ControlKind::Group;
}

struct ControlSpec {
    std::string_view name;
    ControlKind kind;
    std::string_view parent;  // empty: the window itself
    int left, top, width, height;
    std::string_view text;    // caption or label text; unused for listing controls
};

// The window: its name, caption, client area, designed position on the screen
// and the font of every control.
struct WindowSpec {
    std::string_view name;
    std::string_view caption;
    int left, top, width, height;
    std::string_view font_family;
    int font_pixels;
};

inline constexpr WindowSpec kWindow{
    "Form1", "Listoria for Yahoo! Auction ver1.4 ( InternetExplorer専用 )", 113, 91, 792, 538,
    "ＭＳ Ｐゴシック", 12};

// The address that the auction site's link label shows and opens.
inline constexpr std::string_view kAuctionSiteUrl = "https://auctions.yahoo.co.jp/";

std::span<const ControlSpec> FormTable();

// The row of the control with this name, or nullptr.
const ControlSpec* FindControl(std::string_view name);

// What a link label opens: the address it shows, with "mailto:" in front for
// the maker's e-mail address.
std::string LinkTarget(const ControlSpec& link);

}  // namespace listoria::ui
