/*
 * Checks the actions planned for one transfer into the listing page, without playing them.
 * MoveWriter appends single moves to a Plan; BuildTransferScript strings them into 38 steps that
 * walk the page backwards with Shift+Tab; BuildTransferRun puts the preparation in front and takes
 * the step delay from the listing's sleep_time. The helpers reduce a Plan to counts, a short text
 * or separate steps, which the tests compare with fixed figures, so a changed key or pause in one
 * step also shifts the totals.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "transfer/plan.h"

using namespace listoria;

namespace {

// A full key press counts twice in keyEvents, once down and once up. Activating, maximising and
// clicking are not counted.
struct Totals {
    int keyEvents = 0;
    int pauses = 0;
    int pauseMs = 0;
    int clips = 0;
};

Totals Count(const Plan& plan) {
    Totals t;
    for (const Action& a : plan) {
        if (a.type == Action::Type::KeyEvent) ++t.keyEvents;
        if (a.type == Action::Type::Pause) ++t.pauses, t.pauseMs += a.ms;
        if (a.type == Action::Type::Clipboard) ++t.clips;
    }
    return t;
}

// Compact rendering for readable expectations: "S+ T+ T- 100 S-" etc.
std::string Compact(const Plan& plan) {
    std::string out;
    for (const Action& a : plan) {
        if (!out.empty()) out += ' ';
        switch (a.type) {
            case Action::Type::KeyEvent: {
                // Indexed by the number of the Key, so the texts must stay in the order of that
                // enum, and a new key needs its text here.
                static const char* const names[] = {"T", "S", "C", "Sp", "PU", "PD", "U", "D", "Del", "V", "F6"};
                out += names[static_cast<int>(a.key)];
                out += a.down ? '+' : '-';
                break;
            }
            case Action::Type::Pause: out += std::to_string(a.ms); break;
            default: out += FormatAction(a);
        }
    }
    return out;
}

// The script split into its steps: each step starts with a Shift down.
std::vector<Plan> Steps(const Plan& script) {
    std::vector<Plan> steps;
    for (const Action& a : script) {
        if (a == Action::KeyDown(Key::Shift)) steps.emplace_back();
        // back() needs a step to exist, so the plan must open with a Shift down.
        // BuildTransferScript's output does; a whole run opens with activate and cannot be split
        // here.
        steps.back().push_back(a);
    }
    return steps;
}

int CountKeyDowns(const Plan& plan, Key key) {
    int n = 0;
    for (const Action& a : plan) n += a == Action::KeyDown(key);
    return n;
}

// Each one-line text carries its value's name, so a paste can be traced to its source. Lists not
// set below keep their starting index, among them sleep_time at 1, which gives 100 ms steps.
ListingValues FullListing() {
    ListingValues v;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        switch (kValueTable[i].kind) {
            case ValueKind::Text: v.SetText(i, std::string(kValueTable[i].name) + " text"); break;
            case ValueKind::MultiLineText: v.SetText(i, "一行目\r\n二行目～"); break;
            case ValueKind::Flag: v.SetFlag(i, true); break;
            case ValueKind::Radio: v.SetIndex(i, 1); break;
            case ValueKind::Choice: break;
        }
    }
    v.SetIndex(ValueIndex("con19"), 13);
    v.SetIndex(ValueIndex("con30"), 23);
    v.SetIndex(ValueIndex("con35"), 15);
    return v;
}

}  // namespace

TEST(StepDelay, MapsSpeedIndexAndFallsBackToNormal) {
    const std::pair<int, int> cases[] = {{0, 50}, {1, 100}, {2, 200}, {3, 300}, {-1, 100}, {4, 100}, {99, 100}};
    for (auto [index, d] : cases) EXPECT_EQ(StepDelay(index), d) << "index " << index;
}

TEST(Moves, BackTabsAreExact) {
    const auto build = [](auto move) {
        Plan plan;
        MoveWriter w(plan, 100);
        move(w);
        return Compact(plan);
    };
    EXPECT_EQ(build([](MoveWriter& w) { w.BackTab(1); }), "S+ T+ T- S- 100");
    EXPECT_EQ(build([](MoveWriter& w) { w.BackTab(3); }), "S+ T+ T- 100 T+ T- 100 T+ T- S- 100");
    // BackTab releases Shift before its last pause, so three Tabs cost three pauses. The first
    // walk pauses after the seventh Tab and again after the release: eight pauses, 800 ms.
    EXPECT_EQ(build([](MoveWriter& w) { w.FirstBackTab(7); }),
              "S+ T+ T- 100 T+ T- 100 T+ T- 100 T+ T- 100 T+ T- 100 T+ T- 100 T+ T- 100 S- 100");
}

TEST(Moves, PasteAndEmptyMoves) {
    Plan plan;
    MoveWriter w(plan, 50);
    w.PasteText("");
    // A count of 0 or -1 adds nothing, so an unset list index can be passed without a check.
    w.WalkDown(0, 50);
    w.WalkDown(-1, 50);
    EXPECT_TRUE(plan.empty());

    w.PasteText("a\r\nb");
    EXPECT_EQ(Compact(plan), "clip \"a\\r\\nb\" 50 C+ V+ V- C- 50");
    EXPECT_EQ(plan[0].text, "a\r\nb");

    // The writer appends to the plan it was given, so after clearing that plan the same writer can
    // be used again.
    plan.clear();
    w.PasteText("  ");  // blanks are pasted; only the empty text is skipped
    EXPECT_EQ(Count(plan).clips, 1);
}

TEST(Moves, ToggleClearAndWalks) {
    Plan plan;
    MoveWriter w(plan, 300);
    w.ToggleBox();
    EXPECT_EQ(Compact(plan), "Sp+ Sp- 300");
    plan.clear();
    w.ClearField();
    EXPECT_EQ(Count(plan).keyEvents, 16);
    EXPECT_EQ(CountKeyDowns(plan, Key::Delete), 8);
    EXPECT_EQ(Count(plan).pauseMs, 8 * 300);
    plan.clear();
    w.WalkUp(2, 150);
    // The walks pause for the time passed in, 150 ms, not for the writer's own 300 ms.
    EXPECT_EQ(Compact(plan), "U+ U- 150 U+ U- 150");
}

TEST(Preparation, ActivateMaximiseWaitScrollClick) {
    EXPECT_EQ(Compact(BuildPreparation(50)),
              "activate maximise 1000 PD+ PD- 100 PD+ PD- 100 PD+ PD- 100 PD+ PD- 100 PD+ PD- 100 click 20 730");
    // Each Page Down is followed by twice the step delay, 100 ms at 50 and 600 ms at 300, while
    // the wait after maximising stays at 1000 ms.
    const Totals t = Count(BuildPreparation(300));
    EXPECT_EQ(t.keyEvents, 10);
    EXPECT_EQ(t.pauses, 6);
    EXPECT_EQ(t.pauseMs, 1000 + 5 * 600);
}

// Firefox alone gets F6 twice (after a wait) before the maximise, to take the
// caret out of a text field that would keep the Page Downs from scrolling;
// the rest of its run and every other browser's whole run are the same.
TEST(Preparation, FirefoxLeavesATextFieldBeforeScrolling) {
    EXPECT_EQ(Compact(BuildPreparation(50, Browser::Firefox)),
              "activate 1000 F6+ F6- 100 F6+ F6- 100 maximise 1000 "
              "PD+ PD- 100 PD+ PD- 100 PD+ PD- 100 PD+ PD- 100 PD+ PD- 100 click 20 730");
    const ListingValues listing = FullListing();
    const Plan ie = BuildTransferRun(listing);
    for (const ListingPageTitleForm& form : kListingPageTitleForms) {
        SCOPED_TRACE(form.suffix);
        Plan run = BuildTransferRun(listing, nullptr, form.browser);
        if (form.browser == Browser::Firefox) {
            // The seven extra actions are the wait and, twice, F6 down, F6 up and a pause. They
            // follow the activation at position 0. Checking the size first keeps the ranges below
            // inside the plan.
            ASSERT_EQ(run.size(), ie.size() + 7);
            EXPECT_EQ(Compact(Plan(run.begin() + 1, run.begin() + 8)), "1000 F6+ F6- 200 F6+ F6- 200");
            run.erase(run.begin() + 1, run.begin() + 8);
        }
        EXPECT_EQ(run, ie);
    }
}

TEST(Script, DefaultListingFigures) {
    const ListingValues defaults;
    const Totals script = Count(BuildTransferScript(defaults, 100));
    EXPECT_EQ(script.keyEvents, 448);
    EXPECT_EQ(script.pauses, 187);
    EXPECT_EQ(script.pauseMs, 14150);
    EXPECT_EQ(script.clips, 0);

    // The preparation adds five Page Downs, which are ten key events, and 1000 + 5 * 200 = 2000
    // ms.
    const Totals run = Count(BuildTransferRun(defaults));
    EXPECT_EQ(run.keyEvents, 458);
    EXPECT_EQ(run.pauseMs, 16150);

    // All but the 1000 ms wait grows with the step delay: the sum is 1000 + 151.5 times the delay,
    // so 50 ms gives 1000 + 7575 = 8575.
    const std::pair<int, int> bySpeed[] = {{0, 8575}, {1, 16150}, {2, 31300}, {3, 46450}};
    for (auto [speed, ms] : bySpeed) {
        ListingValues v;
        v.SetIndex(ValueIndex("sleep_time"), speed);
        EXPECT_EQ(Count(BuildTransferRun(v)).pauseMs, ms) << "speed " << speed;
    }
}

TEST(Script, HasThirtyEightStepsOfSeventyTabs) {
    const std::vector<Plan> steps = Steps(BuildTransferScript(ListingValues(), 100));
    ASSERT_EQ(steps.size(), 38u);
    std::vector<int> tabs;
    for (const Plan& s : steps) tabs.push_back(CountKeyDowns(s, Key::Tab));
    const std::vector<int> expected{7, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 1, 1, 3, 3, 4, 1,
                                    1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 2, 2, 2, 1, 1, 3, 4, 1, 2};
    // Each step starts where the one before left the focus, so one Tab too many or too few puts
    // the later steps on the wrong controls. The sum alone would miss two errors that cancel out.
    EXPECT_EQ(tabs, expected);
    EXPECT_EQ(std::accumulate(tabs.begin(), tabs.end(), 0), 70);
    EXPECT_EQ(Compact(steps.back()), "S+ T+ T- 100 T+ T- S- 100 PU+ PU- 100 PU+ PU- 100");
}

TEST(Script, StepNineExample) {
    ListingValues v;
    v.SetIndex(ValueIndex("con35"), 2);
    const std::vector<Plan> steps = Steps(BuildTransferScript(v, 100));
    std::string expected = "S+ T+ T- 100 T+ T- S- 100";
    // con35 has 16 entries, so 15 Ups reach the first one even from the last; two Downs then
    // select entry 2. The Ups pause for half the step delay, the Downs for all of it.
    for (int i = 0; i < 15; ++i) expected += " U+ U- 50";
    expected += " D+ D- 100 D+ D- 100";
    EXPECT_EQ(Compact(steps[8]), expected);
}

TEST(Script, DefaultListingSpacesOnlyTheInverseBoxes) {
    const std::vector<Plan> steps = Steps(BuildTransferScript(ListingValues(), 100));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // An inverse box gets its Space when the flag is false, the other boxes when it is true.
        // Steps are numbered from 1 here, the vector from 0.
        const bool inverse = i + 1 == 4 || i + 1 == 34 || i + 1 == 35;
        EXPECT_EQ(CountKeyDowns(steps[i], Key::Space), inverse ? 1 : 0) << "step " << i + 1;
    }
}

TEST(Script, EveryBoxTickedSpacesEveryBoxStepButTheInverseOnes) {
    const std::vector<Plan> steps = Steps(BuildTransferScript(FullListing(), 100));
    const std::vector<int> boxSteps{5, 10, 11, 16, 17, 20, 21, 22, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    int spaces = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) spaces += CountKeyDowns(steps[i], Key::Space);
    // These 17 boxes and the 3 inverse ones make up the 20 flags. A total of 17, with one Space in
    // each listed step, leaves none for the other steps.
    EXPECT_EQ(spaces, static_cast<int>(boxSteps.size()));
    for (int s : boxSteps) EXPECT_EQ(CountKeyDowns(steps[s - 1], Key::Space), 1) << "step " << s;
}

TEST(Script, NinePastesInPageOrderTitleLast) {
    const ListingValues full = FullListing();
    std::vector<std::string> clips;
    for (const Action& a : BuildTransferScript(full, 50))
        if (a.type == Action::Type::Clipboard) clips.push_back(a.text);
    const std::vector<std::string> expected{
        full.Text("con29"), full.Text("con37"), full.Text("con36"), full.Text("con32"), full.Text("con24"),
        full.Text("con23"), full.Text("con20"), full.Text("con2"),  full.Text("con1")};
    EXPECT_EQ(clips, expected);
}

TEST(Script, ListsAndRadios) {
    ListingValues v;
    v.SetIndex(ValueIndex("con19"), 13);
    v.SetIndex(ValueIndex("con15"), 1);
    const std::vector<Plan> steps = Steps(BuildTransferScript(v, 100));

    std::string prefecture = "S+ T+ T- S- 100";
    // Both walks pause for half the step delay here, unlike con35's in step nine: 48 Ups for the
    // 48 entries, then 13 Downs to entry 13.
    for (int i = 0; i < 48; ++i) prefecture += " U+ U- 50";
    for (int i = 0; i < 13; ++i) prefecture += " D+ D- 50";
    EXPECT_EQ(Compact(steps[18]), prefecture);

    EXPECT_EQ(Compact(steps[22]), "S+ T+ T- S- 100 U+ U- 100 D+ D- 100");  // con15 at 1
    EXPECT_EQ(Compact(steps[23]), "S+ T+ T- S- 100 U+ U- 100");            // con15_2 at 0

    // A list at -1 or 0 gets only its Up walk.
    for (int k : {-1, 0}) {
        // con31 has four entries, so three Ups reach the first. An unset list therefore ends up on
        // the same entry as index 0.
        ListingValues w;
        w.SetIndex(ValueIndex("con31"), k);
        const Plan first = Steps(BuildTransferScript(w, 100))[0];
        EXPECT_EQ(CountKeyDowns(first, Key::Up), 3);
        EXPECT_EQ(CountKeyDowns(first, Key::Down), 0);
    }
}

// An arrow selects the other button of a pair; back with the other arrow
// selects the focused one. The script's keys start from the last button.
TEST(Moves, ARadioPairsKeysFromEitherFocusedButton) {
    struct Case {
        int wanted, focused;
        const char* keys;
    };
    // What counts is whether the wanted button is the focused one: if not, a single Up reaches it;
    // if so, Up leaves it and Down comes back.
    for (const Case& c : {Case{0, 1, "U+ U- 100"}, Case{1, 1, "U+ U- 100 D+ D- 100"}, Case{1, 0, "U+ U- 100"},
                          Case{0, 0, "U+ U- 100 D+ D- 100"}})
        EXPECT_EQ(Compact(RadioMoves({c.wanted, 100}, c.focused)), c.keys) << c.wanted << " from " << c.focused;

    ListingValues v;
    v.SetIndex(ValueIndex("con15"), 1);
    StepStarts steps;
    BuildTransferScript(v, 100, &steps);
    EXPECT_EQ(steps[22].radio, (RadioChoice{1, 100}));
    EXPECT_EQ(steps[23].radio, (RadioChoice{0, 100}));  // con15_2 unset: the first button
    EXPECT_FALSE(steps[21].radio);
}

TEST(Script, CityClearsEvenWhenEmpty) {
    ListingValues v;
    Plan city = Steps(BuildTransferScript(v, 100))[17];
    EXPECT_EQ(CountKeyDowns(city, Key::Delete), 8);
    EXPECT_EQ(Count(city).clips, 0);

    v.SetText(ValueIndex("con20"), "港区");
    city = Steps(BuildTransferScript(v, 100))[17];
    EXPECT_EQ(CountKeyDowns(city, Key::Delete), 8);
    ASSERT_EQ(Count(city).clips, 1);
    // A paste is seven actions, clip, pause, C+, V+, V-, C- and pause, so its clip sits seven from
    // the end.
    EXPECT_EQ(city[city.size() - 7].text, "港区");  // the paste comes after the Deletes
}

TEST(Script, EveryKeyPressedIsReleasedWithinItsMove) {
    for (const ListingValues& v : {ListingValues(), FullListing()}) {
        int held[10] = {};
        for (const Action& a : BuildTransferRun(v)) {
            if (a.type != Action::Type::KeyEvent) continue;
            int& h = held[static_cast<int>(a.key)];
            // The count is 1 while the key is held. Below 0 means a release without a press, above
            // 1 a second press while down, and anything left at the end a key never let go.
            h += a.down ? 1 : -1;
            ASSERT_GE(h, 0);
            ASSERT_LE(h, 1);
        }
        for (int h : held) EXPECT_EQ(h, 0);
    }
}

TEST(FormatAction, PreviewLines) {
    EXPECT_EQ(FormatAction(Action::Activate()), "activate");
    EXPECT_EQ(FormatAction(Action::Maximise()), "maximise");
    EXPECT_EQ(FormatAction(Action::Click(20, 730)), "click 20 730");
    EXPECT_EQ(FormatAction(Action::Pause(25)), "pause 25");
    EXPECT_EQ(FormatAction(Action::KeyDown(Key::Prior)), "key VK_PRIOR down");
    EXPECT_EQ(FormatAction(Action::KeyUp(Key::V)), "key V up");
    // Control characters are escaped, the unnamed ones by their code, so the preview stays on one
    // line; Japanese text is kept as it is.
    EXPECT_EQ(FormatAction(Action::Clipboard("説明\r\n\"q\" \\ \t\x01")),
              "clip \"説明\\r\\n\\\"q\\\" \\\\ \\t\\u0001\"");
}
