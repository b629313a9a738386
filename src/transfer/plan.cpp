/*
 * Turns a listing into a flat list of key, pause, click and clipboard actions; nothing is sent
 * from here. BuildTransferRun takes the delay from the listing, puts the preparation first and
 * appends the script, which goes through a fixed table of fields with Shift+Tab. MoveWriter
 * appends to a plan it holds by reference, so the order of calls is the order of the keys. The
 * positions noted for each step let ValueAt name the field at an action and WithRadioKeysFrom swap
 * radio keys; they fit only the plan they were recorded for.
 */
#include "transfer/plan.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace listoria {

int StepDelay(int speedIndex) {
    static constexpr std::array<int, 4> kDelays{50, 100, 200, 300};
    // The index is signed, so both bounds are checked before the array is read: -1 and 4 both fall
    // through to 100.
    if (speedIndex >= 0 && speedIndex < static_cast<int>(kDelays.size())) return kDelays[speedIndex];
    return 100;
}

void MoveWriter::PressKey(Key key, int pauseMs) {
    plan_.push_back(Action::KeyDown(key));
    plan_.push_back(Action::KeyUp(key));
    plan_.push_back(Action::Pause(pauseMs));
}

// Shift is held across all Tabs; pauses fall only between Tabs, and once after Shift up.
void MoveWriter::BackTab(int n) {
    // Appends 3n + 2 actions, one pause fewer than FirstBackTab: for n = 2, Shift down, two Tab
    // pairs with a pause between them, Shift up and a pause make 8.
    plan_.push_back(Action::KeyDown(Key::Shift));
    for (int i = 0; i < n; ++i) {
        if (i > 0) plan_.push_back(Action::Pause(d_));
        plan_.push_back(Action::KeyDown(Key::Tab));
        plan_.push_back(Action::KeyUp(Key::Tab));
    }
    plan_.push_back(Action::KeyUp(Key::Shift));
    plan_.push_back(Action::Pause(d_));
}

// Like BackTab, but with a pause after every Tab, the last one included.
void MoveWriter::FirstBackTab(int n) {
    plan_.push_back(Action::KeyDown(Key::Shift));
    for (int i = 0; i < n; ++i) {
        plan_.push_back(Action::KeyDown(Key::Tab));
        plan_.push_back(Action::KeyUp(Key::Tab));
        plan_.push_back(Action::Pause(d_));
    }
    plan_.push_back(Action::KeyUp(Key::Shift));
    plan_.push_back(Action::Pause(d_));
}

void MoveWriter::PasteText(const std::string& text) {
    // Empty text adds no action at all, so the field keeps whatever the page already holds.
    if (text.empty()) return;
    // The text goes to the clipboard a full pause before Control+V asks for it. Control encloses
    // the V events, or the page would receive a plain letter.
    plan_.push_back(Action::Clipboard(text));
    plan_.push_back(Action::Pause(d_));
    plan_.push_back(Action::KeyDown(Key::Control));
    plan_.push_back(Action::KeyDown(Key::V));
    plan_.push_back(Action::KeyUp(Key::V));
    plan_.push_back(Action::KeyUp(Key::Control));
    plan_.push_back(Action::Pause(d_));
}

void MoveWriter::WalkUp(int n, int pauseMs) {
    for (int i = 0; i < n; ++i) PressKey(Key::Up, pauseMs);
}

void MoveWriter::WalkDown(int k, int pauseMs) {
    for (int i = 0; i < k; ++i) PressKey(Key::Down, pauseMs);
}

void MoveWriter::ToggleBox() { PressKey(Key::Space, d_); }

void MoveWriter::SelectRadio(int wanted, int focused) {
    // With two buttons that wrap, one Up always lands on the other one. From button 1, wanting 0
    // takes Up alone; wanting 1 takes Up to 0, then Down back to 1. The detour makes sure that a
    // focused but unselected button gets selected.
    PressKey(Key::Up, d_);
    if (wanted == focused) PressKey(Key::Down, d_);
}

Plan RadioMoves(const RadioChoice& choice, int focused) {
    Plan plan;
    MoveWriter(plan, choice.pauseMs).SelectRadio(choice.wanted, focused);
    return plan;
}

void MoveWriter::ClearField() {
    // A fixed count, as the field's content can't be read back here.
    for (int i = 0; i < 8; ++i) PressKey(Key::Delete, d_);
}

Plan BuildPreparation(int d, Browser browser) {
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, d);
    // After a wait: Firefox gives the focus back inside its window a moment
    // after it is activated, which would undo a first F6 sent at once (seen
    // on a busy machine). Before the maximise: a fullscreen Firefox (sway's
    // maximise) shows its toolbars while the address bar has the focus, and
    // hides them slowly.
    if (LeavesTheFieldBeforeScrolling(browser)) {
        plan.push_back(Action::Pause(kActivationWaitMs));
        for (int i = 0; i < 2; ++i) moves.PressKey(Key::F6, 2 * d);
    }
    // The pause lets the window settle at its new size before keys and the click, whose position
    // is relative to the window.
    plan.insert(plan.end(), {Action::Maximise(), Action::Pause(kMaximiseWaitMs)});
    for (int i = 0; i < 5; ++i) moves.PressKey(Key::Next, 2 * d);
    plan.push_back(Action::Click(kClickX, kClickY));
    return plan;
}

namespace {

enum class StepKind { Text, Box, InverseBox, List, Radio, City, Closing };
enum class Pace { Full, Half };  // a pause of d or of d/2

struct Step {
    int backTab;
    // The closing step sets no value; its 0 in the table is a filler that BuildTransferScript
    // replaces with kValueCount.
    std::size_t value;  // index into the listing table
    StepKind kind;
    int walk = 0;            // List: Up presses
    Pace walkPace = Pace::Full;
    Pace downPace = Pace::Full;
};

// Lets the table name its values while each step carries only the index.
constexpr std::size_t V(std::string_view name) { return ValueIndex(name); }

using K = StepKind;
constexpr Pace kHalf = Pace::Half;
constexpr Pace kFull = Pace::Full;

// The page's fields from the bottom up: each step back-tabs to its field and sets it.
// Step 1 uses the first back-tab (a pause after every Tab); the last step only scrolls up.
constexpr std::array<Step, 38> kSteps{{
    {7, V("con31"), K::List, 3, kFull, kFull},
    {1, V("con30"), K::List, 23, kHalf, kFull},
    {1, V("con29"), K::Text},
    {1, V("con28"), K::InverseBox},
    {1, V("con27"), K::Box},
    {1, V("con26"), K::List, 7, kFull, kFull},
    {1, V("con37"), K::Text},
    {2, V("con36"), K::Text},
    {2, V("con35"), K::List, 15, kHalf, kFull},
    {2, V("con34"), K::Box},
    {2, V("con33"), K::Box},
    {2, V("con32"), K::Text},
    {3, V("con25"), K::List, 5, kHalf, kFull},
    {1, V("con24"), K::Text},
    {1, V("con23"), K::Text},
    {3, V("con22"), K::Box},
    {3, V("con21"), K::Box},
    {4, V("con20"), K::City},
    {1, V("con19"), K::List, 48, kHalf, kHalf},
    {1, V("con18"), K::Box},
    {2, V("con17"), K::Box},
    {1, V("con16"), K::Box},
    {1, V("con15"), K::Radio},
    {1, V("con15_2"), K::Radio},
    {2, V("con14"), K::Box},
    {1, V("con13"), K::Box},
    {1, V("con3"), K::Box},
    {1, V("con11"), K::Box},
    {2, V("con8"), K::Box},
    {2, V("con9"), K::Box},
    {2, V("con7"), K::Box},
    {2, V("con6"), K::Box},
    {1, V("con5"), K::Box},
    {1, V("con4"), K::InverseBox},
    {3, V("con12"), K::InverseBox},
    {4, V("con2"), K::Text},
    {1, V("con1"), K::Text},
    {2, 0, K::Closing},
}};

}  // namespace

Plan BuildTransferScript(const ListingValues& values, int d, StepStarts* steps) {
    Plan plan;
    MoveWriter moves(plan, d);
    const auto pause = [d](Pace pace) { return pace == Pace::Half ? d / 2 : d; };

    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        const Step& step = kSteps[i];
        const std::size_t start = plan.size();
        if (i == 0)
            moves.FirstBackTab(step.backTab);
        else
            moves.BackTab(step.backTab);
        // Recorded after the back-tab and before the field's own keys, so the last number is where
        // setting begins. In the first step, seven Tabs make 24 actions, giving action 0 and
        // setting 24.
        if (steps) steps->push_back({start, step.kind == StepKind::Closing ? kValueCount : step.value, plan.size()});

        switch (step.kind) {
            case StepKind::Text: moves.PasteText(values.Text(step.value)); break;
            case StepKind::Box:
                if (values.Flag(step.value)) moves.ToggleBox();
                break;
            case StepKind::InverseBox:  // these boxes start ticked on the page
                if (!values.Flag(step.value)) moves.ToggleBox();
                break;
            case StepKind::List:
                // The list's present choice is unknown, so the Ups first go back to its top and
                // the Downs count from there: walk 3 and index 2 give three Ups, then two Downs. A
                // walk too short for its list would leave the count starting in the wrong place.
                moves.WalkUp(step.walk, pause(step.walkPace));
                moves.WalkDown(values.Index(step.value), pause(step.downPace));
                break;
            case StepKind::Radio: {
                // Any index but 1, a negative one included, selects button 0.
                const RadioChoice choice{values.Index(step.value) == 1 ? 1 : 0, d};
                moves.SelectRadio(choice.wanted, kRadioPlannedFocus);
                // Completes the entry pushed for this same step above; WithRadioKeysFrom finds the
                // pairs by it.
                if (steps) steps->back().radio = choice;
                break;
            }
            case StepKind::City:
                // Cleared first because pasting alone could leave old text beside the new. With an
                // empty value the clearing still happens and nothing is pasted.
                moves.ClearField();
                moves.PasteText(values.Text(step.value));
                break;
            case StepKind::Closing:
                moves.PressKey(Key::Prior, d);
                moves.PressKey(Key::Prior, d);
                break;
        }
    }
    return plan;
}

Plan BuildTransferRun(const ListingValues& values, StepStarts* steps, Browser browser) {
    const int d = StepDelay(values.Index("sleep_time"));
    Plan plan = BuildPreparation(d, browser);
    StepStarts scriptSteps;
    Plan script = BuildTransferScript(values, d, &scriptSteps);
    // The script counts its positions from 0, so each is moved on by the length of the
    // preparation: 19 actions outside Firefox, which puts the first step at 19 and its setting at
    // 43. This must come before the insert below, which changes plan.size(). Entries are added to
    // the caller's list without clearing it.
    if (steps)
        for (const StepStart& step : scriptSteps)
            steps->push_back({plan.size() + step.action, step.value, plan.size() + step.setting, step.radio});
    plan.insert(plan.end(), script.begin(), script.end());
    return plan;
}

Plan WithRadioKeysFrom(const Plan& plan, const StepStarts& steps, int focused) {
    Plan played;
    std::size_t from = 0;
    for (const StepStart& step : steps) {
        if (!step.radio) continue;
        // Copies everything since the last replaced keys, up to and including this pair's
        // back-tab.
        played.insert(played.end(), plan.begin() + static_cast<std::ptrdiff_t>(from),
                      plan.begin() + static_cast<std::ptrdiff_t>(step.setting));
        const Plan keys = RadioMoves(*step.radio, focused);
        played.insert(played.end(), keys.begin(), keys.end());
        // Skips the keys as they were planned, whose number can differ from those just inserted:
        // wanting button 1 takes 6 actions from the planned focus 1, but 3 from focus 0. Counting
        // with the new focus would drop or repeat actions.
        from = step.setting + RadioMoves(*step.radio, kRadioPlannedFocus).size();
    }
    played.insert(played.end(), plan.begin() + static_cast<std::ptrdiff_t>(from), plan.end());
    return played;
}

std::optional<std::size_t> ValueAt(const StepStarts& steps, std::size_t index) {
    // Needs steps in ascending order of action, as the builders record them. It finds the first
    // step beginning after index, so the one before it holds the action: with steps at 19 and 50,
    // index 49 belongs to the first and 50 to the second.
    const auto after = std::upper_bound(steps.begin(), steps.end(), index,
                                        [](std::size_t i, const StepStart& step) { return i < step.action; });
    if (after == steps.begin()) return std::nullopt;
    return std::prev(after)->value;
}

}  // namespace listoria
