// Building a transfer run: the step delay, the key moves, the page preparation
// and the 38-step script, as a plan of actions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "listing/listing_values.h"
#include "transfer/actions.h"
#include "transfer/listing_page.h"

namespace listoria {

// Shown when no window is the listing page (transfer/listing_page.h).
inline constexpr std::string_view kListingPageNotFound =
    "Yahooの出品ページが見つかりません\r\nIEでYahooの出品ページを開いてください";
// Where the preparation clicks into the page, relative to the browser window.
inline constexpr int kClickX = 20;
inline constexpr int kClickY = 730;
inline constexpr int kMaximiseWaitMs = 1000;
inline constexpr int kActivationWaitMs = 1000;  // before Firefox's F6 pair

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
    void SelectRadio(int wanted, int focused);

    int d() const { return d_; }

private:
    Plan& plan_;
    int d_;
};

// A radio pair's keys select the other button of the two from the one that
// has the focus (an arrow moves and selects, wrapping either way), and come
// back with the other arrow to select the focused one. The script plans them
// from the button a back-tab focuses in Chromium in a pair that shows neither
// (its last); Firefox focuses the first there, and either browser the checked
// one of a pair that shows one.
inline constexpr int kRadioPlannedFocus = 1;

// A radio pair's step: the button it selects (0 or 1) and the pause after
// each of its keys.
struct RadioChoice {
    int wanted;
    int pauseMs;

    friend bool operator==(const RadioChoice&, const RadioChoice&) = default;
};

// The keys (with their pauses) that select button wanted of a radio pair
// whose button focused has the focus.
Plan RadioMoves(const RadioChoice& choice, int focused);

// Where one step of the script begins in its plan, and the listing value it
// sets (kValueCount for the closing Page Ups), so that a run that stops can
// tell at which field it stopped; and where, its back-tab over, its field has
// the focus and the step begins to set it. A radio pair's step says which
// button it selects, so that a run that sees which button has the focus can
// choose its keys from there.
struct StepStart {
    std::size_t action;
    std::size_t value;
    std::size_t setting = 0;
    std::optional<RadioChoice> radio{};

    friend bool operator==(const StepStart&, const StepStart&) = default;
};
using StepStarts = std::vector<StepStart>;

// Activate, maximise, wait, five Page Downs, the click; into Firefox a wait
// and two F6 between the activation and the maximise. The others all get the
// same keys.
Plan BuildPreparation(int d, Browser browser = Browser::InternetExplorer);
// The 38 steps, from the first back-tab to the two closing Page Ups; where
// each begins goes to steps when given.
Plan BuildTransferScript(const ListingValues& values, int d, StepStarts* steps = nullptr);
// Preparation then script, at the listing's own speed, for the page in this browser.
Plan BuildTransferRun(const ListingValues& values, StepStarts* steps = nullptr,
                      Browser browser = Browser::InternetExplorer);

// The listing value whose step holds the plan's action at index, or nullopt
// for the preparation before the first step.
std::optional<std::size_t> ValueAt(const StepStarts& steps, std::size_t index);
// The run a plan makes where every radio pair's focused button is focused
// (a page that shows its focus sets the pairs from there): each pair's keys
// from that button in place of the planned ones.
Plan WithRadioKeysFrom(const Plan& plan, const StepStarts& steps, int focused);

}  // namespace listoria
