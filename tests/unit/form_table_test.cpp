// The one form table every front end builds from: each listing value has its
// control, containers come before what they hold, and a depth-first walk gives
// the designed tab order.
#include "ui/form_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "listing/listing_values.h"

namespace listoria::ui {
namespace {

ControlKind KindFor(ValueKind kind) {
    switch (kind) {
    case ValueKind::Text: return ControlKind::Edit;
    case ValueKind::MultiLineText: return ControlKind::Memo;
    case ValueKind::Flag: return ControlKind::Check;
    case ValueKind::Choice: return ControlKind::Combo;
    case ValueKind::Radio: return ControlKind::Radio;
    }
    // Reached only when no case matched. No value kind maps to Label, so a kind without a case
    // here fails the comparison with its input control.
    return ControlKind::Label;
}

TEST(FormTable, EveryListingValueHasAControlOfItsKind) {
    for (const ValueSpec& value : kValueTable) {
        SCOPED_TRACE(std::string(value.name));
        const ControlSpec* control = FindControl(value.name);
        // Leaves the test on a missing control, before the next line dereferences the pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, KindFor(value.kind));
    }
    // An unknown name must give a null pointer, or the check in the loop could not catch a missing
    // control.
    EXPECT_EQ(FindControl("no such control"), nullptr);
}

TEST(FormTable, NamesAreUniqueAndParentsAreEarlierContainers) {
    std::set<std::string_view> seen;
    for (const ControlSpec& spec : FormTable()) {
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_TRUE(seen.insert(spec.name).second);
        if (spec.parent.empty()) continue;
        // The set holds the names up to this row, so a container listed after its child fails here
        // although FindControl would find it.
        EXPECT_TRUE(seen.count(spec.parent));
        const ControlSpec* parent = FindControl(spec.parent);
        ASSERT_NE(parent, nullptr);
        EXPECT_TRUE(IsContainer(parent->kind));
        // Positions count from the parent's own corner, so its left and top are not added. A
        // control at left 10 and 90 wide just fits a parent 100 wide.
        EXPECT_LE(spec.left + spec.width, parent->width);
        EXPECT_LE(spec.top + spec.height, parent->height);
    }
}

TEST(FormTable, TableOrderIsTheTabOrder) {
    std::vector<std::string> stops;
    for (const ControlSpec& spec : FormTable())
        if (IsTabStop(spec.kind)) stops.emplace_back(spec.name);
    // The order does not follow the numbers in the names: con15 stands between con8 and con11, and
    // con15_2 comes after Button1.
    const std::vector<std::string> expected = {
        "con1",  "con2",  "con3",  "con4",  "con5",  "con6",    "con7",  "con8",   "con15",
        "con11", "con9",  "con12", "con13", "con14", "con16",   "con17", "con18",  "con19",
        "con20", "con21", "con22", "con23", "con24", "con25",   "con26", "con27",  "con28",
        "con29", "con30", "con31", "con32", "con33", "con34",   "con35", "con36",  "con37",
        "Button1", "con15_2", "now", "delete", "settei_name", "hozon", "sleep_time"};
    EXPECT_EQ(stops, expected);
}

TEST(FormTable, LinkLabelsOpenTheAddressTheyShow) {
    EXPECT_EQ(LinkTarget(*FindControl("yahoo_auction")), "https://auctions.yahoo.co.jp/");
    EXPECT_EQ(LinkTarget(*FindControl("myurl")), LISTORIA_MAKER_URL);
    EXPECT_EQ(LinkTarget(*FindControl("mymail")), std::string("mailto:") + LISTORIA_MAKER_MAIL);
}

}  // namespace
}  // namespace listoria::ui
