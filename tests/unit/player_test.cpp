// The player against the recording desktop: what reaches the desktop, where a
// run stops, and that no key stays held on any way out.
#include "transfer/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include <ostream>
#include <vector>

#include "transfer/recording_desktop.h"
#include "listing/listing_values.h"
#include "transfer/plan.h"

namespace listoria {

// Readable failures: one action per line.
void PrintTo(const Action& action, std::ostream* os) { *os << FormatAction(action); }

namespace {

constexpr WindowId kPage = 0x4200007;
constexpr int kD = 100;

// A short run with a back-tab, two pastes and a walk: enough to hold Shift and
// Control at various points.
Plan SmallRun() {
    Plan plan{Action::Activate(), Action::Maximise(), Action::Pause(kMaximiseWaitMs),
              Action::Click(kClickX, kClickY)};
    MoveWriter moves(plan, kD);
    moves.FirstBackTab(2);
    moves.PasteText("最低落札価格 1000");
    moves.BackTab(3);
    moves.ToggleBox();
    moves.PasteText("説明文\r\n二行目～");
    moves.BackTab(1);
    moves.WalkUp(2, kD / 2);
    moves.WalkDown(1, kD / 2);
    return plan;
}

ListingValues FullListing() {
    ListingValues values;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        switch (kValueTable[i].kind) {
        case ValueKind::Text: values.SetText(i, "値" + std::to_string(i)); break;
        case ValueKind::MultiLineText: values.SetText(i, "一行目\r\n二行目～"); break;
        case ValueKind::Flag: values.SetFlag(i, true); break;
        case ValueKind::Radio: values.SetIndex(i, 1); break;
        case ValueKind::Choice: values.SetIndex(i, static_cast<int>(kValueTable[i].items.size()) - 1); break;
        }
    }
    return values;
}

bool IsKey(const Action& a) { return a.type == Action::Type::KeyEvent; }

// The keys still down after playing these actions, in the order pressed.
std::vector<Key> HeldAfter(Plan::const_iterator begin, Plan::const_iterator end) {
    std::vector<Key> held;
    for (auto it = begin; it != end; ++it) {
        if (!IsKey(*it)) continue;
        if (it->down)
            held.push_back(it->key);
        else
            std::erase(held, it->key);
    }
    return held;
}

// The plan up to (not including) `stop`, followed by key ups for every key held
// at that point, last pressed first.
Plan PrefixThenReleases(const Plan& plan, Plan::const_iterator stop) {
    Plan expected(plan.begin(), stop);
    std::vector<Key> held = HeldAfter(plan.begin(), stop);
    for (auto it = held.rbegin(); it != held.rend(); ++it) expected.push_back(Action::KeyUp(*it));
    return expected;
}

Plan::const_iterator NthKeyEvent(const Plan& plan, int n) {
    int seen = 0;
    for (auto it = plan.begin(); it != plan.end(); ++it)
        if (IsKey(*it) && ++seen == n) return it;
    return plan.end();
}

// Where a run whose focus left right after its Nth key event stops: at the
// first pause after that key (the pause sees the loss at once) or at the next
// key's own focus check, whichever comes first.
Plan::const_iterator StopAfterKeys(const Plan& plan, int n) {
    auto it = n == 0 ? plan.begin() : std::next(NthKeyEvent(plan, n));
    while (it != plan.end() && !IsKey(*it) && it->type != Action::Type::Pause) ++it;
    return it;
}

// What such a run played: up to its stop (a pause that saw the loss was
// called; a key was not), then the releases of what was held.
Plan PlayedUntilStop(const Plan& plan, Plan::const_iterator stop) {
    return PrefixThenReleases(plan, stop != plan.end() && !IsKey(*stop) ? std::next(stop) : stop);
}

int KeyEventCount(const Plan& plan) {
    return static_cast<int>(std::count_if(plan.begin(), plan.end(), IsKey));
}

// --- Complete runs -------------------------------------------------------

struct PlanCase {
    const char* name;
    Plan plan;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class CompleteRun : public testing::TestWithParam<PlanCase> {};

TEST_P(CompleteRun, PlaysEveryActionInOrderAndLeavesNoKeyDown) {
    const Plan& plan = GetParam().plan;
    RecordingDesktop desktop;
    EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::Completed);
    EXPECT_EQ(desktop.played(), plan);
    EXPECT_TRUE(desktop.keysDown().empty());
    EXPECT_EQ(desktop.pressesUnheld(), 0);  // the focus was held for every press
    EXPECT_EQ(desktop.activated(), plan.empty() ? std::nullopt : std::optional(kPage));
    EXPECT_EQ(desktop.beginRuns(), 1);
    EXPECT_EQ(desktop.endRuns(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, CompleteRun,
    testing::Values(PlanCase{"Empty", {}}, PlanCase{"Small", SmallRun()},
                    PlanCase{"DefaultListing", BuildTransferRun(ListingValues{})},
                    PlanCase{"FullListing", BuildTransferRun(FullListing())}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST(PlayPlan, FullListingLeavesTheLastTextOnTheClipboard) {
    const ListingValues values = FullListing();
    RecordingDesktop desktop;
    ASSERT_EQ(PlayPlan(BuildTransferRun(values), desktop, kPage).result, PlayResult::Completed);
    EXPECT_EQ(desktop.clipboard(), values.Text("con1"));
}

// A run into the listing page tells the desktop, before the run begins, how
// the page's browser takes Control with V; only Firefox goes by the layouts.
// The keys themselves are the same for every browser.
TEST(PlayPlan, TellsTheDesktopHowThePagesBrowserTakesControlWithALetter) {
    const struct {
        Browser browser;
        ShortcutLetters letters;
    } cases[] = {
        {Browser::InternetExplorer, ShortcutLetters::ByPlace}, {Browser::Chromium, ShortcutLetters::ByPlace},
        {Browser::Chrome, ShortcutLetters::ByPlace},           {Browser::Edge, ShortcutLetters::ByPlace},
        {Browser::AppWindow, ShortcutLetters::ByPlace},        {Browser::Firefox, ShortcutLetters::ByLayout},
    };
    const Plan plan = SmallRun();
    RecordingDesktop reference;
    ASSERT_EQ(PlayPlan(plan, reference, kPage).result, PlayResult::Completed);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.browser));
        RecordingDesktop desktop;
        ASSERT_EQ(PlayPlan(plan, desktop, ListingPage{kPage, c.browser}).result, PlayResult::Completed);
        EXPECT_EQ(desktop.shortcutLetters(), std::vector<ShortcutLetters>{c.letters});
        EXPECT_EQ(desktop.beginRuns(), 1);
        EXPECT_EQ(desktop.played(), reference.played());
    }
}

// The full listing's run into Chromium, with its steps.
struct StepsRun {
    StepStarts steps;
    Plan plan = BuildTransferRun(FullListing(), &steps, Browser::Chromium);
    ListingPage page{kPage, Browser::Chromium};
};

// Where the desktop can watch the page's controls, the control with the
// focus is noted for every field as its step, the back-tab over, begins to
// set it; after the run the notes are read once, in that order. The keys are
// the same as without.
TEST(ReadingBack, NotesEveryFieldAfterItsBackTabAndReadsThemAfterTheRun) {
    const auto [steps, plan, page] = StepsRun();
    RecordingDesktop desktop;
    desktop.watchesControls = true;
    desktop.controlStates = {{ValueIndex("con1"), {.text = "値0"}}, {ValueIndex("con3"), {.checked = true}}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, page, &steps);

    ASSERT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_EQ(desktop.played(), plan);
    ASSERT_EQ(desktop.noted().size(), kValueCount - 1);  // every value but the speed
    for (std::size_t i = 0; i < desktop.noted().size(); ++i) {
        const auto [value, played] = desktop.noted()[i];
        EXPECT_EQ(value, steps[i].value);
        EXPECT_EQ(played, steps[i].setting) << value;
        // The back-tab's Shift up and its pause are over; nothing of the step's setting was played.
        EXPECT_EQ(plan[played - 2], Action::KeyUp(Key::Shift)) << value;
        EXPECT_EQ(plan[played - 1].type, Action::Type::Pause) << value;
    }
    // Each note waits for a control of its field's kind.
    const std::map<std::size_t, ControlKind> kinds{{ValueIndex("con1"), ControlKind::Text},
                                                   {ValueIndex("con2"), ControlKind::Text},
                                                   {ValueIndex("con3"), ControlKind::CheckBox},
                                                   {ValueIndex("con19"), ControlKind::List},
                                                   {ValueIndex("con15"), ControlKind::RadioButton}};
    ASSERT_EQ(desktop.notedKinds().size(), desktop.noted().size());
    for (std::size_t i = 0; i < desktop.noted().size(); ++i) {
        if (const auto kind = kinds.find(desktop.noted()[i].first); kind != kinds.end()) {
            EXPECT_EQ(desktop.notedKinds()[i], kind->second) << kind->first;
        }
    }
    EXPECT_TRUE(outcome.controlsRead);
    EXPECT_EQ(desktop.controlReads(), 1);
    // In the order noted: the box's step comes before the title's.
    EXPECT_EQ(outcome.readings, (std::vector<NotedControl>{{ValueIndex("con3"), {.checked = true}},
                                                           {ValueIndex("con1"), {.text = "値0"}}}));
}

// Nothing is noted where the desktop cannot watch, or without the steps; a
// run that stopped is not read back (the page is the seller's again).
TEST(ReadingBack, OnlyWhereTheDesktopWatchesAndTheRunPlayedToTheEnd) {
    const auto [steps, plan, page] = StepsRun();

    RecordingDesktop blind;
    EXPECT_FALSE(PlayPlan(plan, blind, page, &steps).controlsRead);
    EXPECT_TRUE(blind.noted().empty());

    RecordingDesktop noSteps;
    noSteps.watchesControls = true;
    EXPECT_FALSE(PlayPlan(plan, noSteps, page).controlsRead);
    EXPECT_TRUE(noSteps.noted().empty());

    RecordingDesktop stopped;
    stopped.watchesControls = true;
    stopped.focusLostAfterKeys = 200;
    const PlayOutcome outcome = PlayPlan(plan, stopped, page, &steps);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    EXPECT_FALSE(outcome.controlsRead);
    EXPECT_FALSE(stopped.noted().empty());
    EXPECT_EQ(stopped.controlReads(), 0);
}

// Where the desktop tells which button of a radio pair has the focus, the
// step's keys select the wanted button from there (Firefox focuses the first
// button of a pair that shows neither); from the planned button, or where it
// cannot tell, the plan's own keys.
TEST(ReadingBack, ARadioPairsKeysStartFromTheButtonThatHasTheFocus) {
    const auto [steps, plan, page] = StepsRun();
    const Plan fromFirst = WithRadioKeysFrom(plan, steps, 0);
    ASSERT_NE(fromFirst, plan);

    for (const auto& [focused, played] : {std::pair{std::optional<int>(0), fromFirst},
                                          std::pair{std::optional<int>(kRadioPlannedFocus), plan},
                                          std::pair{std::optional<int>(), plan}}) {
        RecordingDesktop desktop;
        desktop.watchesControls = true;
        for (const StepStart& step : steps)
            if (step.radio && focused) desktop.placesInGroup[step.value] = *focused;
        EXPECT_EQ(PlayPlan(plan, desktop, page, &steps).result, PlayResult::Completed);
        EXPECT_EQ(desktop.played(), played) << focused.value_or(-1);
        EXPECT_EQ(desktop.noted().size(), kValueCount - 1);
    }
}

// A focus lost within a pair's own keys stops the run at that pair's step,
// every key released.
TEST(ReadingBack, AFocusLostWithinAPairsOwnKeysStopsAtThatStep) {
    const auto [steps, plan, page] = StepsRun();
    const auto pair = std::find_if(steps.begin(), steps.end(), [](const StepStart& s) { return s.radio.has_value(); });
    ASSERT_NE(pair, steps.end());
    RecordingDesktop desktop;
    desktop.watchesControls = true;
    desktop.placesInGroup[pair->value] = 0;
    int keysBefore = 0;
    for (std::size_t i = 0; i < pair->setting; ++i) keysBefore += plan[i].type == Action::Type::KeyEvent;
    desktop.focusLostAfterKeys = keysBefore + 1;  // the pair's Up pressed, its release kept back

    const PlayOutcome outcome = PlayPlan(plan, desktop, page, &steps);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    EXPECT_EQ(outcome.stoppedAt, pair->setting);
    EXPECT_EQ(ValueAt(steps, outcome.stoppedAt), pair->value);
    EXPECT_EQ(desktop.played().back(), Action::KeyUp(Key::Up));  // released on the way out
}

TEST(PlayPlan, AMaximiseThatFailsDoesNotStopTheRun) {
    const Plan plan = SmallRun();
    RecordingDesktop desktop;
    desktop.maximiseSucceeds = false;
    EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::Completed);
    EXPECT_EQ(desktop.played(), plan);
}

// --- Runs that stop before their end -------------------------------------

TEST(PlayPlan, RefusedActivationSendsNoKeyAtAll) {
    RecordingDesktop desktop;
    desktop.activateSucceeds = false;
    EXPECT_EQ(PlayPlan(SmallRun(), desktop, kPage).result, PlayResult::DesktopFailed);
    EXPECT_EQ(desktop.played(), Plan{Action::Activate()});
    EXPECT_EQ(desktop.endRuns(), 1);
}

TEST(PlayPlan, FailedClickStopsBeforeTheFirstBackTab) {
    const Plan plan = SmallRun();
    RecordingDesktop desktop;
    desktop.clickSucceeds = false;
    EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::DesktopFailed);
    const Plan expected(plan.begin(), plan.begin() + 4);  // up to and with the click
    EXPECT_EQ(desktop.played(), expected);
}

TEST(PlayPlan, FocusElsewhereFromTheStartSendsNoKey) {
    // The desktop gave kPage the focus; the run was told to type into another window.
    RecordingDesktop desktop;
    Plan plan{Action::Activate(), Action::Pause(kD)};
    MoveWriter(plan, kD).PressKey(Key::Next, 2 * kD);
    desktop.Activate(kPage);
    EXPECT_EQ(PlayPlan(Plan(plan.begin() + 1, plan.end()), desktop, kPage + 1).result, PlayResult::FocusLost);
    EXPECT_EQ(desktop.played(), (Plan{Action::Activate(), Action::Pause(kD)}));
}

TEST(PlayPlan, NoFocusWithoutActivation) {
    RecordingDesktop desktop;
    Plan plan{Action::Pause(kD)};
    MoveWriter(plan, kD).PressKey(Key::Next, 2 * kD);
    EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::FocusLost);
    EXPECT_EQ(desktop.played(), Plan{Action::Pause(kD)});
}

TEST(PlayPlan, FocusLostWhileShiftIsHeldReleasesShift) {
    Plan plan{Action::Activate()};
    MoveWriter(plan, kD).BackTab(3);
    RecordingDesktop desktop;
    desktop.focusLostAfterKeys = 3;  // Shift down, Tab down, Tab up
    EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::FocusLost);
    const Plan expected{Action::Activate(),          Action::KeyDown(Key::Shift), Action::KeyDown(Key::Tab),
                        Action::KeyUp(Key::Tab),     Action::Pause(kD),
                        Action::KeyUp(Key::Shift)};
    EXPECT_EQ(desktop.played(), expected);
    EXPECT_TRUE(desktop.keysDown().empty());
}

// Losing the focus after any key event of a run: the run is the plan up to the
// first pause or key after it, then the releases of what was held, and
// nothing else.
TEST(PlayPlan, FocusLostBeforeAnyKeyStopsThereAndReleasesHeldKeys) {
    const Plan plan = SmallRun();
    const int keys = KeyEventCount(plan);
    for (int sent = 0; sent < keys; ++sent) {
        SCOPED_TRACE("focus lost after " + std::to_string(sent) + " key events");
        RecordingDesktop desktop;
        desktop.focusLostAfterKeys = sent;
        const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
        EXPECT_EQ(outcome.result, PlayResult::FocusLost);
        const auto stop = StopAfterKeys(plan, sent);
        EXPECT_EQ(outcome.stoppedAt, static_cast<std::size_t>(stop - plan.begin()));
        EXPECT_EQ(desktop.played(), PlayedUntilStop(plan, stop));
        EXPECT_TRUE(desktop.keysDown().empty());
        EXPECT_EQ(desktop.endRuns(), 1);
    }
}

TEST(PlayPlan, RefusedClipboardStopsAtThatPaste) {
    const Plan plan = SmallRun();
    RecordingDesktop desktop;
    desktop.refuseClipboardAt = 2;
    EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::ClipboardFailed);

    auto second = std::find_if(plan.begin(), plan.end(), [n = 0](const Action& a) mutable {
        return a.type == Action::Type::Clipboard && ++n == 2;
    });
    ASSERT_NE(second, plan.end());
    const Plan expected(plan.begin(), second + 1);  // nothing after the refused text
    EXPECT_EQ(desktop.played(), expected);
    EXPECT_EQ(desktop.clipboard(), "最低落札価格 1000");  // keeps the first text
    EXPECT_TRUE(desktop.keysDown().empty());
}

// A key event that fails or throws ends the run; keys held at that point are
// released, the one that failed included.
struct KeyFaultCase {
    const char* name;
    RecordingDesktop::KeyFault fault;
    Action at;       // the failing event: its first occurrence in the plan
    Plan releases;   // what follows it
};
void PrintTo(const KeyFaultCase& c, std::ostream* os) { *os << c.name; }

class KeyFault : public testing::TestWithParam<KeyFaultCase> {};

TEST_P(KeyFault, EndsTheRunAndReleasesHeldKeys) {
    const KeyFaultCase& c = GetParam();
    const Plan plan = SmallRun();
    const auto failing = std::find(plan.begin(), plan.end(), c.at);
    ASSERT_NE(failing, plan.end());
    RecordingDesktop desktop;
    desktop.keyFault = c.fault;
    desktop.keyFaultAt = static_cast<int>(std::count_if(plan.begin(), failing + 1, IsKey));

    if (c.fault == RecordingDesktop::KeyFault::Throw) {
        EXPECT_THROW(PlayPlan(plan, desktop, kPage).result, RecordingDesktopFault);
    } else {
        EXPECT_EQ(PlayPlan(plan, desktop, kPage).result, PlayResult::DesktopFailed);
    }
    Plan expected(plan.begin(), failing + 1);
    expected.insert(expected.end(), c.releases.begin(), c.releases.end());
    EXPECT_EQ(desktop.played(), expected);
    EXPECT_TRUE(desktop.keysDown().empty());
    EXPECT_EQ(desktop.endRuns(), 1);
}

using F = RecordingDesktop::KeyFault;
INSTANTIATE_TEST_SUITE_P(
    Faults, KeyFault,
    testing::Values(
        KeyFaultCase{"ThrowAtVDown", F::Throw, Action::KeyDown(Key::V),
                     {Action::KeyUp(Key::V), Action::KeyUp(Key::Control)}},
        KeyFaultCase{"FailAtVDown", F::Fail, Action::KeyDown(Key::V),
                     {Action::KeyUp(Key::V), Action::KeyUp(Key::Control)}},
        KeyFaultCase{"ThrowAtTabUp", F::Throw, Action::KeyUp(Key::Tab),
                     {Action::KeyUp(Key::Tab), Action::KeyUp(Key::Shift)}},
        KeyFaultCase{"FailAtShiftDown", F::Fail, Action::KeyDown(Key::Shift),
                     {Action::KeyUp(Key::Shift)}},
        KeyFaultCase{"FailAtControlUp", F::Fail, Action::KeyUp(Key::Control),
                     {Action::KeyUp(Key::Control)}}),
    [](const testing::TestParamInfo<KeyFaultCase>& info) { return std::string(info.param.name); });

// --- The paste hand-shake ---------------------------------------------------

using namespace std::chrono_literals;
using Read = RecordingDesktop::ScriptedRead;
constexpr auto kTarget = ClipboardReader::Target;
constexpr auto kOther = ClipboardReader::Other;
constexpr auto kUnknown = ClipboardReader::Unknown;

// A full listing at the fastest speed: nine pastes, the next text going on the
// clipboard a couple of d after a Ctrl+V.
ListingValues FastFullListing() {
    ListingValues values = FullListing();
    values.SetIndex(ValueIndex("sleep_time"), 0);
    return values;
}

Clock::duration PlannedTime(const Plan& plan) {
    Clock::duration total{};
    for (const Action& a : plan)
        if (a.type == Action::Type::Pause) total += std::chrono::milliseconds(a.ms);
    return total;
}

std::vector<std::optional<std::string>> PlannedTexts(const Plan& plan) {
    std::vector<std::optional<std::string>> texts;
    for (const Action& a : plan)
        if (a.type == Action::Type::Clipboard) texts.push_back(a.text);
    return texts;
}

std::vector<std::size_t> ClipboardActions(const Plan& plan) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].type == Action::Type::Clipboard) indices.push_back(i);
    return indices;
}

struct ReaderCase {
    const char* name;
    std::vector<Read> reads;  // after every Ctrl+V
    bool delivered;           // every text read by the page
    bool onTime;              // the run takes its planned time
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class Handshake : public testing::TestWithParam<ReaderCase> {};

// Each page read gets its own field's text, however late the page reads; a
// page that never reads gets nothing else, and the run still plays to its end.
TEST_P(Handshake, EveryReadGetsItsOwnTextAndTheRunPlaysToTheEnd) {
    const ReaderCase& c = GetParam();
    const Plan plan = BuildTransferRun(FastFullListing());
    RecordingDesktop desktop;
    desktop.readsPerPaste = c.reads;
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);

    EXPECT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_EQ(desktop.played(), plan);
    EXPECT_TRUE(desktop.keysDown().empty());
    const auto planned = PlannedTexts(plan);
    ASSERT_EQ(desktop.pasted().size(), planned.size());
    for (std::size_t i = 0; i < planned.size(); ++i) {
        SCOPED_TRACE("paste " + std::to_string(i + 1));
        if (c.delivered)
            EXPECT_EQ(desktop.pasted()[i], planned[i]);
        else
            EXPECT_EQ(desktop.pasted()[i], std::nullopt);
    }
    EXPECT_EQ(outcome.Delivered(), c.delivered);
    EXPECT_EQ(outcome.unread, c.delivered ? std::vector<std::size_t>{} : ClipboardActions(plan));
    if (c.onTime)
        EXPECT_EQ(desktop.elapsed(), PlannedTime(plan));
    else
        EXPECT_GT(desktop.elapsed(), PlannedTime(plan));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, Handshake,
    testing::Values(
        // Chromium idle: a burst of format and text requests within milliseconds.
        ReaderCase{"Prompt", {{2ms, kTarget, false}, {3ms, kTarget, true}, {4ms, kTarget, false}}, true, true},
        // Busy: the burst runs on past the time the next text was due.
        ReaderCase{"Lagging",
                   {{40ms, kTarget, false}, {120ms, kTarget, true}, {150ms, kTarget, false}, {190ms, kTarget, true}},
                   true, false},
        ReaderCase{"Late", {{400ms, kTarget, true}}, true, false},
        // Chromium on a busy machine: its second read, the one that goes into
        // the field, came over half a second after its first.
        ReaderCase{"SecondReadFarBehind", {{2ms, kTarget, false}, {3ms, kTarget, true}, {600ms, kTarget, true}},
                   true, false},
        // Slow to start and as slow between its reads: the gap is longer
        // than the fixed quiet interval, but no longer than the page's delay.
        ReaderCase{"SlowThroughout", {{150ms, kTarget, true}, {290ms, kTarget, true}}, true, false},
        // Wayland names nobody: a send counts as the page's.
        ReaderCase{"UnknownReader", {{3ms, kUnknown, true}}, true, true},
        ReaderCase{"Never", {}, false, false},
        // A clipboard manager reads at once; the page never does.
        ReaderCase{"StrangerOnly", {{1ms, kOther, true}}, false, false},
        // Asking only for the formats is not reading the text.
        ReaderCase{"FormatsOnly", {{2ms, kTarget, false}}, false, false}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// A stranger reading at once does not let the next text in before the page,
// reading late, has had its own.
TEST(Handshake, AStrangersReadDoesNotCountAsThePages) {
    const Plan plan = BuildTransferRun(FastFullListing());
    RecordingDesktop desktop;
    desktop.readsPerPaste = {{1ms, kOther, true}, {2ms, kOther, false}, {300ms, kTarget, true}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_TRUE(outcome.Delivered());
    const auto planned = PlannedTexts(plan);
    EXPECT_EQ(desktop.pasted(), planned);
}

// A page that reads each paste twice and, starved of processor time, pauses
// longer than the quiet interval between the two reads of one paste still
// gets that paste's text at its second read; the prompt pastes cost nothing.
TEST(Handshake, APausedSecondReadStillGetsItsOwnText) {
    const Plan plan = BuildTransferRun(FastFullListing());
    RecordingDesktop desktop;
    // The first paste read promptly, every later one paused before its second read.
    desktop.readsPerPaste = {{2ms, kTarget, false}, {3ms, kTarget, true}, {250ms, kTarget, true}};
    desktop.readsAtPaste[1] = {{2ms, kTarget, false}, {3ms, kTarget, true}, {20ms, kTarget, true}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_TRUE(outcome.Delivered());
    EXPECT_EQ(desktop.pasted(), PlannedTexts(plan));
    EXPECT_GT(desktop.elapsed(), PlannedTime(plan));
}

// The run's first paste teaches how often the page reads one: its second read
// is waited for even when it comes long after the first and the next text is
// due at once.
TEST(Handshake, TheFirstPastesSecondReadIsWaitedFor) {
    Plan plan{Action::Activate()};
    MoveWriter moves(plan, kD);
    for (const char* text : {"一", "二", "三"}) moves.PasteText(text);
    RecordingDesktop desktop;
    desktop.readsPerPaste = {{3ms, kTarget, true}, {300ms, kTarget, true}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_TRUE(outcome.Delivered());
    EXPECT_EQ(desktop.pasted(), (std::vector<std::optional<std::string>>{"一", "二", "三"}));
}

// Learning the page's count costs a prompt page one longer quiet interval per
// run at most, here where only a few pauses follow the first paste.
TEST(Handshake, APromptPageWaitsLongerAfterTheFirstPasteOnly) {
    ListingValues values = FastFullListing();
    for (const char* name : {"con29", "con32", "con36", "con37"}) values.SetText(ValueIndex(name), "");
    const Plan plan = BuildTransferRun(values);
    RecordingDesktop desktop;
    desktop.readsPerPaste = {{1ms, kTarget, false}, {2ms, kTarget, true}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_TRUE(outcome.Delivered());
    EXPECT_EQ(desktop.pasted(), PlannedTexts(plan));
    EXPECT_GT(desktop.elapsed(), PlannedTime(plan));
    EXPECT_LE(desktop.elapsed(), PlannedTime(plan) + kFirstReadQuiet);
}

// A paste the page read fewer times than before has not gone into the field
// yet: at the bound it is named, once, and the page's new count holds after it.
TEST(Handshake, APasteShortOfThePagesReadsIsNamedAtTheBound) {
    const Plan plan = BuildTransferRun(FastFullListing());
    RecordingDesktop desktop;
    desktop.readsPerPaste = {{3ms, kTarget, true}};
    desktop.readsAtPaste[1] = {{3ms, kTarget, true}, {20ms, kTarget, true}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_EQ(outcome.unread, std::vector<std::size_t>{ClipboardActions(plan)[1]});
    EXPECT_LE(desktop.elapsed(), PlannedTime(plan) + kReadBound);
}

// A read before the Ctrl+V is no paste of the page's, even where the desktop
// cannot name the reader: a clipboard manager takes every new text at once.
TEST(Handshake, AReadBeforeTheCtrlVIsNotThePages) {
    const Plan plan = BuildTransferRun(FastFullListing());
    RecordingDesktop desktop;
    desktop.readsOnNewText = {{1ms, kUnknown, true}};
    desktop.readsPerPaste = {};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.unread, ClipboardActions(plan));
}

// The page that missed one text is told about that one only; the wait for it
// is bounded, and no second Ctrl+V is sent.
TEST(Handshake, OneMissedTextIsNamedAndTheBoundHolds) {
    const Plan plan = BuildTransferRun(FastFullListing());
    RecordingDesktop desktop;
    desktop.readsAtPaste[3] = {};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_EQ(outcome.unread, std::vector<std::size_t>{ClipboardActions(plan)[2]});
    EXPECT_EQ(desktop.played(), plan);
    // The wait for it, beyond the pauses planned after it, ends at the bound.
    EXPECT_LE(desktop.elapsed(), PlannedTime(plan) + kReadBound);
    EXPECT_GT(desktop.elapsed(), PlannedTime(plan));
}

// The text of the last paste is waited for after the last action as well.
TEST(Handshake, TheLastTextIsJudgedAfterTheRun) {
    Plan plan{Action::Activate()};
    MoveWriter(plan, kD).PasteText("タイトル");
    RecordingDesktop desktop;
    desktop.readsPerPaste = {{500ms, kTarget, true}};
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_TRUE(outcome.Delivered());
    EXPECT_EQ(desktop.pasted(), (std::vector<std::optional<std::string>>{"タイトル"}));
    EXPECT_GE(desktop.elapsed(), 500ms + kReadQuiet);
}

// A run that stops reports where, and the texts pasted before that the page
// did not read.
TEST(Handshake, AStoppedRunReportsWhereAndWhatWasMissed) {
    const Plan plan = BuildTransferRun(FastFullListing());
    const auto pastes = ClipboardActions(plan);
    RecordingDesktop desktop;
    desktop.readsAtPaste[1] = {};
    // Lost just before the third paste's Control press.
    const auto thirdControl = std::find(plan.begin() + static_cast<long>(pastes[2]), plan.end(),
                                        Action::KeyDown(Key::Control));
    desktop.focusLostAfterKeys = static_cast<int>(std::count_if(plan.begin(), thirdControl, IsKey));
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    // Seen by the pause before the paste, ahead of its Control.
    EXPECT_EQ(outcome.stoppedAt, static_cast<std::size_t>(StopAfterKeys(plan, desktop.focusLostAfterKeys) - plan.begin()));
    EXPECT_LT(outcome.stoppedAt, static_cast<std::size_t>(thirdControl - plan.begin()));
    EXPECT_EQ(outcome.unread, std::vector<std::size_t>{pastes[0]});
    EXPECT_TRUE(desktop.keysDown().empty());
}

TEST(Handshake, AClosedWindowIsToldFromLostFocus) {
    const Plan plan = SmallRun();
    RecordingDesktop desktop;
    desktop.windowClosedAfterKeys = 5;
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.result, PlayResult::WindowClosed);
    EXPECT_EQ(outcome.stoppedAt, static_cast<std::size_t>(StopAfterKeys(plan, 5) - plan.begin()));
}

// --- The focus leaving while the run waits ---------------------------------

// A long planned pause, then two pastes that the page never reads.
//   0 activate, 1 pause 1000, 2 clip, 3 pause, 4-7 Ctrl+V, 8 pause,
//   9 clip, 10 pause, 11-14 Ctrl+V, 15 pause
Plan WaitingRun() {
    Plan plan{Action::Activate(), Action::Pause(1000)};
    MoveWriter moves(plan, kD);
    moves.PasteText("一");
    moves.PasteText("二");
    return plan;
}

struct LossCase {
    const char* name;
    std::optional<Clock::duration> lostAt;  // by the clock
    int lostAfterKeys;                      // by the keys sent; -1: not so
    bool closed;                            // the window closes rather than losing the focus
    std::size_t stoppedAt;
    Clock::duration elapsed;  // when the run was over, its last text judged
    std::vector<std::size_t> unread;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class LossWhileWaiting : public testing::TestWithParam<LossCase> {};

// The wait the loss comes in ends right there, the run stops at that action,
// and nothing after it waits for a read that cannot come: the run is over at
// the moment of the loss, whatever it was waiting for.
TEST_P(LossWhileWaiting, EndsTheWaitAndTheRunAtOnce) {
    const LossCase& c = GetParam();
    const Plan plan = WaitingRun();
    ASSERT_EQ(plan.size(), 16u);
    ASSERT_EQ(plan[9].type, Action::Type::Clipboard);
    RecordingDesktop desktop;
    desktop.readsPerPaste = {};
    (c.closed ? desktop.windowClosedAt : desktop.focusLostAt) = c.lostAt;
    (c.closed ? desktop.windowClosedAfterKeys : desktop.focusLostAfterKeys) = c.lostAfterKeys;

    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.result, c.closed ? PlayResult::WindowClosed : PlayResult::FocusLost);
    EXPECT_EQ(outcome.stoppedAt, c.stoppedAt);
    EXPECT_EQ(desktop.elapsed(), c.elapsed);
    EXPECT_EQ(outcome.unread, c.unread);
    EXPECT_EQ(desktop.played(), Plan(plan.begin(), plan.begin() + static_cast<long>(c.stoppedAt) +
                                                       (plan[c.stoppedAt].type == Action::Type::Pause)));
    EXPECT_TRUE(desktop.keysDown().empty());
    EXPECT_EQ(desktop.endRuns(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LossWhileWaiting,
    testing::Values(
        // 400 ms into the 1000 ms pause.
        LossCase{"InAPause", 400ms, -1, false, 1, 400ms, {}},
        LossCase{"ClosedInAPause", 400ms, -1, true, 1, 400ms, {}},
        // The first text was pasted at 1100 ms; its read is awaited from
        // 1200 ms (when the second text is due) up to 3100 ms.
        LossCase{"WhileAReadIsAwaited", 1500ms, -1, false, 9, 1500ms, {2}},
        LossCase{"ClosedWhileAReadIsAwaited", 1500ms, -1, true, 9, 1500ms, {2}},
        // Right after the first Ctrl+V (it may have gone elsewhere): the
        // pause after it sees the loss, and no read is awaited after the run.
        LossCase{"RightAfterACtrlV", std::nullopt, 4, false, 8, 1100ms, {2}},
        LossCase{"ClosedRightAfterACtrlV", std::nullopt, 4, true, 8, 1100ms, {2}}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// A run that played to its end and then lost the focus while the page had
// yet to read its last text stops waiting there, and names the text.
TEST(LossWhileWaiting, TheLastTextIsNotAwaitedPastTheLoss) {
    Plan plan = WaitingRun();
    plan.resize(9);  // the first paste only; the run's actions are over at 1200 ms
    RecordingDesktop desktop;
    desktop.readsPerPaste = {};
    desktop.focusLostAt = 1500ms;
    const PlayOutcome outcome = PlayPlan(plan, desktop, kPage);
    EXPECT_EQ(outcome.result, PlayResult::Completed);
    EXPECT_EQ(outcome.unread, std::vector<std::size_t>{2});
    EXPECT_EQ(desktop.elapsed(), 1500ms);
}

// A read that came before the loss still counts: the text is not named.
TEST(LossWhileWaiting, AReadBeforeTheLossCounts) {
    RecordingDesktop desktop;
    desktop.readsAtPaste[1] = {{300ms, kTarget, true}};
    desktop.readsAtPaste[2] = {};
    desktop.focusLostAt = 1500ms;  // the first read came at 1400 ms, its quiet not yet over
    const PlayOutcome outcome = PlayPlan(WaitingRun(), desktop, kPage);
    EXPECT_EQ(outcome.result, PlayResult::FocusLost);
    EXPECT_EQ(outcome.stoppedAt, 9u);
    EXPECT_TRUE(outcome.unread.empty());
    EXPECT_EQ(desktop.pasted().front(), std::optional<std::string>("一"));
}

// Activation and the click that fail because the window went or the focus
// left say so, rather than blaming the desktop.
TEST(LossWhileWaiting, FailedActivationOrClickOfALostWindowIsToldAsSuch) {
    {
        RecordingDesktop desktop;
        desktop.activateSucceeds = false;
        desktop.windowClosedAt = 0ms;
        EXPECT_EQ(PlayPlan(SmallRun(), desktop, kPage).result, PlayResult::WindowClosed);
    }
    {
        RecordingDesktop desktop;
        desktop.clickSucceeds = false;
        desktop.clickTakes = 20ms;
        desktop.focusLostAt = 1010ms;  // while the click was being delivered
        const PlayOutcome outcome = PlayPlan(SmallRun(), desktop, kPage);
        EXPECT_EQ(outcome.result, PlayResult::FocusLost);
        EXPECT_EQ(outcome.stoppedAt, 3u);  // the click
    }
}

}  // namespace
}  // namespace listoria
