// Building a transfer run: the step delay, the key moves, the page preparation
// and the 38-step script, as a plan of actions.
#pragma once

#include <string_view>

#include "listing/listing_values.h"
#include "transfer/actions.h"

namespace listoria {

// The exact title of the auction's listing page window.
inline constexpr std::string_view kListingPageTitle =
    "Yahoo!オークション：出品 - Microsoft Internet Explorer";
// Shown when no window bears that title.
inline constexpr std::string_view kListingPageNotFound =
    "Yahooの出品ページが見つかりません\r\nIEでYahooの出品ページを開いてください";
// Where the preparation clicks into the page, relative to the browser window.
inline constexpr int kClickX = 20;
inline constexpr int kClickY = 730;
inline constexpr int kMaximiseWaitMs = 1000;

// d in ms for an index of the speed list: 0..3 -> 50, 100, 200, 300; else 100.
int StepDelay(int speedIndex);

// Appends moves to a plan; every move releases every key it pressed.
class MoveWriter {
public:
    MoveWriter(Plan& plan, int d) : plan_(plan), d_(d) {}

    void PressKey(Key key, int pauseMs);
    void BackTab(int n);
    void FirstBackTab(int n);
    void PasteText(const std::string& text);
    void WalkUp(int n, int pauseMs);
    void WalkDown(int k, int pauseMs);
    void ToggleBox();
    void ClearField();

    int d() const { return d_; }

private:
    Plan& plan_;
    int d_;
};

// Activate, maximise, wait, five Page Downs, the click.
Plan BuildPreparation(int d);
// The 38 steps, from the first back-tab to the two closing Page Ups.
Plan BuildTransferScript(const ListingValues& values, int d);
// Preparation then script, at the listing's own speed.
Plan BuildTransferRun(const ListingValues& values);

}  // namespace listoria
