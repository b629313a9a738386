// Which window titles are the listing page: one row per browser's way of
// writing its title, each with the near misses that must not be found.
#include "transfer/listing_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "transfer/recording_desktop.h"

namespace listoria {
namespace {

const std::string kPage(kListingPageName);
const std::string kEdge = " - Microsoft\u200B Edge";

struct TitleCase {
    std::string title;
    std::optional<Browser> browser;  // nullopt: not the page
};

class ListingPageTitles : public testing::TestWithParam<TitleCase> {};

TEST_P(ListingPageTitles, AreRecognisedExactly) {
    EXPECT_EQ(ListingPageBrowser(GetParam().title), GetParam().browser);
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, ListingPageTitles,
    testing::Values(
        // Internet Explorer: the title the program always looked for, still found.
        TitleCase{std::string(kListingPageTitle), Browser::InternetExplorer},
        TitleCase{kPage + " - Microsoft Internet Explorer - 2", std::nullopt},
        TitleCase{"Yahoo!オークション:出品 - Microsoft Internet Explorer", std::nullopt},  // half-width colon
        TitleCase{"yahoo!オークション：出品 - Microsoft Internet Explorer", std::nullopt},  // other case
        // Chromium, Chrome.
        TitleCase{kPage + " - Chromium", Browser::Chromium},
        TitleCase{kPage + " - Google Chrome", Browser::Chrome},
        TitleCase{kPage + " - chromium", std::nullopt},
        TitleCase{kPage + " -  Chromium", std::nullopt},
        TitleCase{"Untitled - Chromium", std::nullopt},  // while the page loads
        TitleCase{kPage + " - Chromium - Google Chrome", std::nullopt},
        // Firefox, normal and private, in English and Japanese builds.
        TitleCase{kPage + " \u2014 Mozilla Firefox", Browser::Firefox},
        TitleCase{kPage + " \u2014 Mozilla Firefox Private Browsing", Browser::Firefox},
        TitleCase{kPage + " \u2014 Mozilla Firefox プライベート ブラウジング", Browser::Firefox},
        TitleCase{kPage + " - Mozilla Firefox", std::nullopt},  // a hyphen is not Firefox's dash
        TitleCase{"Mozilla Firefox", std::nullopt},
        // Edge: "Microsoft", ZERO WIDTH SPACE, " Edge"; its channels; a
        // profile or InPrivate between the page title and the name.
        TitleCase{kPage + kEdge, Browser::Edge},
        TitleCase{kPage + kEdge + " Beta", Browser::Edge},
        TitleCase{kPage + kEdge + " Dev", Browser::Edge},
        TitleCase{kPage + kEdge + " Canary", Browser::Edge},
        TitleCase{kPage + " - 個人" + kEdge, Browser::Edge},
        TitleCase{kPage + " - Profile 1" + kEdge, Browser::Edge},
        TitleCase{kPage + " - [InPrivate]" + kEdge, Browser::Edge},
        TitleCase{kPage + " - Microsoft Edge", std::nullopt},  // without the zero width space
        TitleCase{kPage + kEdge + " Nightly", std::nullopt},
        TitleCase{kPage + " - " + kEdge, std::nullopt},           // an empty profile
        TitleCase{kPage + " - ヘルプ - 個人" + kEdge, std::nullopt},  // another page's title
        TitleCase{kPage + "個人" + kEdge, std::nullopt},
        // The page alone: an app window.
        TitleCase{kPage, Browser::AppWindow},
        TitleCase{kPage + " ", std::nullopt},
        TitleCase{" " + kPage, std::nullopt},
        TitleCase{"Yahoo!オークション:出品", std::nullopt},
        TitleCase{"Yahoo!オークション：出品 - メモ帳", std::nullopt},  // a text editor's file
        TitleCase{"Yahoo!オークション：出品（確認） - Chromium", std::nullopt},
        TitleCase{"", std::nullopt}));

TEST(FindListingPage, TakesTheFirstWindowTheDesktopNamesAndItsBrowser) {
    RecordingDesktop desktop;
    desktop.windows = {{1, "Yahoo!オークション：出品 - メモ帳"},
                       {2, kPage + " \u2014 Mozilla Firefox"},
                       {3, kPage + " - Chromium"}};
    const auto page = FindListingPage(desktop);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->window, WindowId{2});
    EXPECT_EQ(page->browser, Browser::Firefox);

    desktop.windows = {{1, "Yahoo!オークション：出品 - メモ帳"}, {4, "Untitled - Chromium"}};
    EXPECT_FALSE(FindListingPage(desktop));
    EXPECT_TRUE(desktop.played().empty());
}

TEST(EntersRadioPairsAtFirst, OnlyFirefox) {
    for (const ListingPageTitleForm& form : kListingPageTitleForms)
        EXPECT_EQ(EntersRadioPairsAtFirst(form.browser), form.browser == Browser::Firefox) << form.suffix;
}

}  // namespace
}  // namespace listoria
