#include "transfer/listing_page.h"

namespace listoria {

namespace {

constexpr std::string_view kSeparator = " - ";

// Edge's profile slot: nothing, or " - " and a name that is not empty and
// holds no further separator (so that a page title merely starting with the
// listing page's, "出品 - ヘルプ", is not taken for a profile's window).
bool IsProfileSlot(std::string_view slot) {
    if (slot.empty()) return true;
    if (!slot.starts_with(kSeparator)) return false;
    const std::string_view name = slot.substr(kSeparator.size());
    return !name.empty() && name.find(kSeparator) == std::string_view::npos && !name.starts_with(' ') &&
           !name.ends_with(' ');
}

}  // namespace

std::optional<Browser> ListingPageBrowser(std::string_view title) {
    if (!title.starts_with(kListingPageName)) return std::nullopt;
    const std::string_view rest = title.substr(kListingPageName.size());
    for (const ListingPageTitleForm& form : kListingPageTitleForms) {
        if (rest == form.suffix) return form.browser;
        if (form.profileSlot && !form.suffix.empty() && rest.ends_with(form.suffix) &&
            IsProfileSlot(rest.substr(0, rest.size() - form.suffix.size())))
            return form.browser;
    }
    return std::nullopt;
}

std::optional<ListingPage> FindListingPage(Desktop& desktop) {
    for (const TopLevelWindow& window : desktop.Windows())
        if (const auto browser = ListingPageBrowser(window.title)) return ListingPage{window.id, *browser};
    return std::nullopt;
}

}  // namespace listoria
