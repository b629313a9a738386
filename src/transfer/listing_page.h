// Finding the auction's listing page among the desktop's windows.
#pragma once

#include <optional>

#include "desktop/desktop.h"
#include "transfer/plan.h"

namespace listoria {

// The browser window whose whole title is the listing page's, or nullopt.
inline std::optional<WindowId> FindListingPage(Desktop& desktop) {
    return desktop.FindWindowByTitle(kListingPageTitle);
}

}  // namespace listoria
