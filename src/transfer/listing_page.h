// What the auction's listing page is called on the desktop, and finding it.
// The page is known by its browser window's whole title: the page's own title
// followed by exactly what its browser writes after it. The desktops only list
// their windows' titles; whether a title is the page is decided here alone.
#pragma once

#include <optional>
#include <string_view>

#include "desktop/desktop.h"

namespace listoria {

// The <title> of the auction's listing page (the colon is the full-width one).
inline constexpr std::string_view kListingPageName = "Yahoo!オークション：出品";
// The page in Internet Explorer: the title the program has always looked for.
inline constexpr std::string_view kListingPageTitle =
    "Yahoo!オークション：出品 - Microsoft Internet Explorer";

enum class Browser {
    InternetExplorer,
    Chromium,
    Chrome,
    Edge,
    Firefox,
    AppWindow,  // a window showing the page alone (Chromium's --app, an installed web app)
};

// One form of title that means "the listing page": the page title followed by
// exactly this suffix. Edge may name the profile (or InPrivate) between the
// page title and its suffix: " - " + name.
struct ListingPageTitleForm {
    Browser browser;
    std::string_view suffix;
    bool profileSlot = false;
};

// Every title that is the listing page, one browser's way of writing it a row.
// Edge writes its name with a ZERO WIDTH SPACE after "Microsoft", on purpose,
// so that tools looking for "Microsoft Edge" do not find it; its channels name
// themselves after it.
inline constexpr ListingPageTitleForm kListingPageTitleForms[] = {
    {Browser::InternetExplorer, " - Microsoft Internet Explorer"},
    {Browser::Chromium, " - Chromium"},
    {Browser::Chrome, " - Google Chrome"},
    {Browser::Edge, " - Microsoft\u200B Edge", true},
    {Browser::Edge, " - Microsoft\u200B Edge Beta", true},
    {Browser::Edge, " - Microsoft\u200B Edge Dev", true},
    {Browser::Edge, " - Microsoft\u200B Edge Canary", true},
    {Browser::Firefox, " \u2014 Mozilla Firefox"},
    {Browser::Firefox, " \u2014 Mozilla Firefox Private Browsing"},
    {Browser::Firefox, " \u2014 Mozilla Firefox プライベート ブラウジング"},
    {Browser::AppWindow, ""},
};

// The browser whose listing page window bears this whole title, or nullopt
// when the title is not the listing page's.
std::optional<Browser> ListingPageBrowser(std::string_view title);

struct ListingPage {
    WindowId window;
    Browser browser;

    friend bool operator==(const ListingPage&, const ListingPage&) = default;
};

// The first of the desktop's windows (in its own order) that shows the
// listing page, or nullopt.
std::optional<ListingPage> FindListingPage(Desktop& desktop);

// Shift+Tab into a radio pair with neither button selected lands on its first
// button in Firefox and on its last in the others, so the same arrow keys
// select the opposite button there.
inline bool EntersRadioPairsAtFirst(Browser browser) { return browser == Browser::Firefox; }

// Firefox does not scroll the page on Page Down while one of the page's
// one-line text fields has the caret (the key moves the caret instead). F6
// twice, to its address bar and back, leaves the focus on the page itself.
inline bool LeavesTheFieldBeforeScrolling(Browser browser) { return browser == Browser::Firefox; }

// Firefox takes Control with a letter as a shortcut only from a key that
// types that letter in one of the user's layouts; the others by its place.
inline ShortcutLetters ShortcutLettersOf(Browser browser) {
    return browser == Browser::Firefox ? ShortcutLetters::ByLayout : ShortcutLetters::ByPlace;
}

}  // namespace listoria
