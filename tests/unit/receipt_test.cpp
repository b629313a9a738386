// The receipt: what the run meant each field to hold, and which fields read
// back after the run hold something else.
#include "transfer/receipt.h"

#include <gtest/gtest.h>

namespace listoria {
namespace {

ControlState Text(std::string text) { return {.text = std::move(text)}; }
ControlState Checked(bool checked) { return {.checked = checked}; }
ControlState Selected(int index) { return {.selected = index}; }

// A listing with a value of every kind set, and some left at their start.
ListingValues Listing() {
    ListingValues v;
    v.SetText(ValueIndex("con1"), "テスト出品");
    v.SetText(ValueIndex("con2"), "一行目\r\n二行目\r\n");
    v.SetFlag(ValueIndex("con4"), true);       // a box the page shows ticked
    v.SetFlag(ValueIndex("con3"), true);
    v.SetIndex(ValueIndex("con19"), 13);       // 東京都
    v.SetIndex(ValueIndex("con26"), -1);       // unset: the walk stays on the first option
    v.SetIndex(ValueIndex("con15_2"), 1);
    v.SetIndex(ValueIndex("con15"), -1);       // unset: Up alone, to the first button
    return v;
}

TEST(IntendedState, IsWhatTheStepLeavesInTheField) {
    const ListingValues v = Listing();
    const struct {
        const char* value;
        std::optional<ControlState> intended;
    } cases[] = {
        {"con1", Text("テスト出品")},
        {"con2", Text("一行目\r\n二行目\r\n")},
        {"con24", std::nullopt},  // empty: nothing pasted, the page's own text stays
        {"con4", Checked(true)},
        {"con3", Checked(true)},
        {"con5", Checked(false)},
        {"con12", Checked(false)},  // ticked on the page, unticked by the run
        {"con19", Selected(13)},
        {"con26", Selected(0)},
        {"con25", Selected(0)},
        {"con15_2", Selected(1)},
        {"con15", Selected(0)},
        {"sleep_time", std::nullopt},  // not on the page
    };
    for (const auto& c : cases) EXPECT_EQ(IntendedState(v, ValueIndex(c.value)), c.intended) << c.value;
    EXPECT_EQ(IntendedState(v, kValueCount), std::nullopt);
}

TEST(CompareWithListing, NamesTheFieldsThatHoldSomethingElse) {
    const ListingValues v = Listing();
    const auto at = [](const char* value, ControlState state) { return NotedControl{ValueIndex(value), std::move(state)}; };
    const struct {
        const char* name;
        NotedControl reading;
        bool differs;
    } cases[] = {
        {"same text", at("con1", Text("テスト出品")), false},
        {"other text", at("con1", Text("テスト出")), true},
        {"empty field", at("con1", Text("")), true},
        {"line feeds for CR LF", at("con2", Text("一行目\n二行目\n")), false},
        {"CR LF as the listing", at("con2", Text("一行目\r\n二行目\r\n")), false},
        {"line breaks lost", at("con2", Text("一行目二行目")), true},
        {"box as set", at("con3", Checked(true)), false},
        {"box not ticked", at("con3", Checked(false)), true},
        {"ticked box left ticked", at("con12", Checked(true)), true},
        {"option by index", at("con19", Selected(13)), false},
        {"option one off", at("con19", Selected(12)), true},
        {"radio pair inverted", at("con15_2", Selected(0)), true},
        {"nothing readable", at("con3", ControlState{}), true},
        {"a text where a box should be", at("con3", Text("on")), true},
        {"a box where a text should be", at("con1", ControlState{.text = "テスト出品", .checked = true}), true},
    };
    for (const auto& c : cases) {
        const Receipt receipt = CompareWithListing(v, {c.reading});
        EXPECT_EQ(receipt.read, std::vector<std::size_t>{c.reading.key}) << c.name;
        EXPECT_EQ(receipt.differing, c.differs ? std::vector<NotedControl>{c.reading} : std::vector<NotedControl>{})
            << c.name;
    }
}

// A field the run left as the page had it is neither read nor judged.
TEST(CompareWithListing, LeavesOutWhatTheRunDidNotSet) {
    const Receipt receipt = CompareWithListing(Listing(), {{ValueIndex("con24"), Text("500")},
                                                           {ValueIndex("con3"), Checked(true)},
                                                           {ValueIndex("sleep_time"), Selected(3)}});
    EXPECT_EQ(receipt.read, std::vector<std::size_t>{ValueIndex("con3")});
    EXPECT_TRUE(receipt.differing.empty());
}

}  // namespace
}  // namespace listoria
