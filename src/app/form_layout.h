// The designed form: every control of the main window, its kind, parent,
// geometry and text. Rows are in tab order, each container followed by its own
// children, so walking the table depth-first gives the window's tab order.
#pragma once

#include <span>
#include <string_view>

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

struct ControlSpec {
    std::string_view name;
    ControlKind kind;
    std::string_view parent;  // empty: the window itself
    int left, top, width, height;
    std::string_view text;    // caption or label text; unused for listing controls
};

// The address that the auction site's link label shows and opens.
inline constexpr std::string_view kAuctionSiteUrl = "https://auctions.yahoo.co.jp/";

std::span<const ControlSpec> FormLayout();
