// What the tests know of the stand-in browser's windows (fake_browser.cpp).
#pragma once

namespace listoria::testing {

// The height of the toolbars above the page in the Chrome- and Firefox-like
// windows: Chromium's tab strip and toolbar as measured on Linux.
inline constexpr int kFakeToolbarHeight = 87;

}  // namespace listoria::testing
