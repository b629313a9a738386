/*
 * Holds the table of listing values to its order, kinds and item lists, and the value store to its
 * starting state and its handling of numbers out of range. The store is written by table position
 * and read by position or name, with ValueIndex turning a name into a position. The tests share no
 * changing state: those that store values build their own ListingValues, and the range tests build
 * one per case.
 */
#include "listing/listing_values.h"

#include <gtest/gtest.h>

#include <set>

namespace listoria {
namespace {

TEST(ListingTable, HoldsTheValuesInPresetFileOrder) {
    // The numbering skips con10; line 14 is con15_2 and line 15 is con15.
    EXPECT_EQ(kValueTable[0].name, "con1");
    EXPECT_EQ(kValueTable[8].name, "con9");
    EXPECT_EQ(kValueTable[9].name, "con11");
    EXPECT_EQ(kValueTable[13].name, "con15_2");
    EXPECT_EQ(kValueTable[14].name, "con15");
    EXPECT_EQ(kValueTable[37].name, "sleep_time");

    std::set<std::string_view> names;
    int texts = 0, multi = 0, flags = 0, choices = 0, radios = 0;
    for (const ValueSpec& spec : kValueTable) {
        names.insert(spec.name);
        switch (spec.kind) {
            case ValueKind::Text: ++texts; break;
            case ValueKind::MultiLineText: ++multi; break;
            case ValueKind::Flag: ++flags; break;
            case ValueKind::Choice: ++choices; break;
            case ValueKind::Radio: ++radios; break;
        }
    }
    // A set drops repeats, so a doubled name would leave fewer names than kValueCount.
    EXPECT_EQ(names.size(), kValueCount) << "every name appears once";
    // The five counts add up to 8 + 1 + 20 + 7 + 2 = 38, which fits sleep_time at entry 37 being
    // the last.
    EXPECT_EQ(texts, 8);
    EXPECT_EQ(multi, 1);
    EXPECT_EQ(flags, 20);
    EXPECT_EQ(choices, 7);
    EXPECT_EQ(radios, 2);
}

TEST(ListingTable, ChoiceListsHaveTheirItemCounts) {
    const struct {
        std::string_view name;
        std::size_t items;
        std::string_view first, last;
    } cases[] = {
        {"con19", 48, "", "沖縄県"},
        {"con25", 6, "2", "7"},
        {"con26", 8, "なし", "5"},
        {"con30", 24, "午前0時～午前1時", "午後11時～午前0時"},
        {"con31", 4, "0", "3"},
        {"con35", 16, "なし", "子供の日"},
        {"sleep_time", 4, "速い", "遅い"},
        {"con15_2", 2, "落札者が送料負担", "出品者が送料負担"},
        {"con15", 2, "支払い終了時に発送", "オークション終了時に発送"},
    };
    for (const auto& c : cases) {
        const ValueSpec& spec = kValueTable[ValueIndex(c.name)];
        // Leaves the test before front() and back(), which are undefined on an empty list.
        ASSERT_EQ(spec.items.size(), c.items) << c.name;
        EXPECT_EQ(spec.items.front(), c.first) << c.name;
        EXPECT_EQ(spec.items.back(), c.last) << c.name;
    }
    // The end-time texts use the full-width tilde U+FF5E.
    EXPECT_EQ(items::kEndTime[0], "午前0時\xEF\xBD\x9E午前1時");
}

TEST(ListingValues, StartingValues) {
    const ListingValues values;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        const ValueSpec& spec = kValueTable[i];
        switch (spec.kind) {
            case ValueKind::Text:
            case ValueKind::MultiLineText: EXPECT_EQ(values.Text(i), "") << spec.name; break;
            case ValueKind::Flag: EXPECT_FALSE(values.Flag(i)) << spec.name; break;
            case ValueKind::Choice:
            case ValueKind::Radio: break;  // checked by name below
        }
    }
    const struct {
        std::string_view name;
        int start;
    } starts[] = {{"con15_2", 0}, {"con15", 0},  {"con19", -1}, {"con25", 0}, {"con26", -1},
                  {"con30", 0},   {"con31", 0},  {"con35", 0},  {"sleep_time", 1}};
    // -1 means nothing chosen. con19 and con26 start there although entry 0 is blank or なし, so
    // unset and the first entry stay distinct.
    for (const auto& s : starts) EXPECT_EQ(values.Index(s.name), s.start) << s.name;
}

// Such a number is not moved to the nearest entry. con25 has entries 0 to 5: 5 stays, while 6 and
// -5 both read -1. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit a
// 32-bit int.
TEST(ListingValues, ChoiceOutsideItsListReadsMinusOne) {
    const struct {
        std::string_view name;
        int assigned;
        int reads;
    } cases[] = {
        {"con25", 5, 5},   {"con25", 6, -1},  {"con25", -5, -1}, {"con25", -1, -1},
        {"con19", 0, 0},   {"con19", 47, 47}, {"con19", 48, -1}, {"con26", 7, 7},
        {"con26", 8, -1},  {"con30", 23, 23}, {"con30", 24, -1}, {"sleep_time", 3, 3},
        {"sleep_time", 4, -1}, {"con35", 2147483647, -1}, {"con31", -2147483647 - 1, -1},
    };
    for (const auto& c : cases) {
        ListingValues values;
        values.SetIndex(ValueIndex(c.name), c.assigned);
        EXPECT_EQ(values.Index(c.name), c.reads) << c.name << " <- " << c.assigned;
    }
}

// Unlike in a list, a number too high becomes the last button: con15 has buttons 0 and 1, so 2 and
// 99 read 1. A number below -1 reads -1, no button chosen.
TEST(ListingValues, RadioChoiceIsClampedToItsButtons) {
    const struct {
        std::string_view name;
        int assigned;
        int reads;
    } cases[] = {
        {"con15", 2, 1},    {"con15", 99, 1},   {"con15", -3, -1}, {"con15", 1, 1},
        {"con15_2", -5, -1}, {"con15_2", -1, -1}, {"con15_2", 0, 0},
        {"con15_2", -2147483647 - 1, -1}, {"con15", 2147483647, 1},
    };
    for (const auto& c : cases) {
        ListingValues values;
        values.SetIndex(ValueIndex(c.name), c.assigned);
        EXPECT_EQ(values.Index(c.name), c.reads) << c.name << " <- " << c.assigned;
    }
}

TEST(ListingValues, TextsAndFlagsAreStoredUnchanged) {
    ListingValues values;
    values.SetText(ValueIndex("con2"), "a\r\nb\r\nc");
    values.SetText(ValueIndex("con23"), "abc");
    values.SetFlag(ValueIndex("con14"), true);
    EXPECT_EQ(values.Text("con2"), "a\r\nb\r\nc");
    EXPECT_EQ(values.Text("con23"), "abc");
    EXPECT_TRUE(values.Flag("con14"));
    // Setting con14 must leave other flags clear.
    EXPECT_FALSE(values.Flag("con13"));
    EXPECT_NE(values, ListingValues());
}

}  // namespace
}  // namespace listoria
