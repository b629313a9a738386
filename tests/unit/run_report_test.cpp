// The report after a run that did not deliver the whole listing: why and at
// which field it stopped, named as the window names it, and the fields whose
// texts the page never read.
#include "ui/run_report.h"

#include <gtest/gtest.h>

#include "listing/listing_values.h"

namespace listoria::ui {
namespace {

struct ReportCase {
    const char* name;
    PlayResult result;
    const char* stopAt;  // the value whose step holds the stop; "" for the preparation, "end" for after the last
    Action::Type stoppedAction;
    std::vector<const char*> unread;  // values whose text was not read
    std::string report;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// A plan of placeholder actions with a step start every ten actions, one per
// value of the script, after ten actions of preparation.
struct Fixture {
    Plan plan;
    StepStarts steps;
    std::size_t StartOf(std::string_view value) const {
        for (const StepStart& step : steps)
            if (step.value == (value == "end" ? kValueCount : ValueIndex(value))) return step.action;
        return 0;
    }
};

Fixture MakeFixture() {
    Fixture f;
    f.plan.assign(10, Action::Pause(1));
    for (std::size_t value = 0; value <= kValueCount; ++value) {
        f.steps.push_back({f.plan.size(), value});
        for (int i = 0; i < 10; ++i) f.plan.push_back(Action::Pause(1));
    }
    return f;
}

class RunReportTable : public testing::TestWithParam<ReportCase> {};

TEST_P(RunReportTable, TellsWhyWhereAndWhat) {
    const ReportCase& c = GetParam();
    Fixture f = MakeFixture();
    PlayOutcome outcome;
    outcome.result = c.result;
    outcome.stoppedAt = c.result == PlayResult::Completed ? f.plan.size()
                        : std::string_view(c.stopAt).empty() ? 3
                                                             : f.StartOf(c.stopAt) + 4;
    if (outcome.stoppedAt < f.plan.size()) f.plan[outcome.stoppedAt].type = c.stoppedAction;
    for (const char* value : c.unread) outcome.unread.push_back(f.StartOf(value) + 2);
    EXPECT_EQ(RunReport(outcome, f.plan, f.steps), c.report);
}

constexpr const char* kCheck = "\r\n出品ページの内容を確かめてから出品してください。";
using T = Action::Type;

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunReportTable,
    testing::Values(
        ReportCase{"DeliveredIsSilent", PlayResult::Completed, "", T::KeyEvent, {}, ""},
        ReportCase{"CompletedWithUnread", PlayResult::Completed, "", T::KeyEvent, {"con37", "con2"},
                   std::string("転送は最後まで行いましたが、出品ページが読み取らなかった文字があります。\r\n"
                               "貼り付けられなかった項目：最低落札価格、説明文") + kCheck},
        ReportCase{"FocusLostAtABox", PlayResult::FocusLost, "con27", T::KeyEvent, {},
                   std::string("出品ページからキーボードの入力先が離れたため、転送を中止しました。\r\n"
                               "中止した項目：自動延長") + kCheck},
        ReportCase{"WindowClosedAtARadioGroup", PlayResult::WindowClosed, "con15_2", T::KeyEvent, {"con29"},
                   std::string("出品ページのウィンドウが閉じられたため、転送を中止しました。\r\n"
                               "中止した項目：落札者が送料負担／出品者が送料負担\r\n"
                               "貼り付けられなかった項目：希望落札価格") + kCheck},
        ReportCase{"ClipboardAtAText", PlayResult::ClipboardFailed, "con20", T::Clipboard, {},
                   std::string("クリップボードに文字を置けなかったため、転送を中止しました。\r\n"
                               "中止した項目：市区町村（任意）") + kCheck},
        ReportCase{"KeyFailedAfterTheLastField", PlayResult::DesktopFailed, "end", T::KeyEvent, {},
                   std::string("キー入力を送れなかったため、転送を中止しました。\r\n"
                               "中止した時点：すべての項目の入力の後") + kCheck},
        ReportCase{"ActivationRefused", PlayResult::DesktopFailed, "", T::Activate, {},
                   std::string("出品ページのウィンドウを前面に出せなかったため、転送を中止しました。\r\n"
                               "中止した時点：項目の入力を始める前") + kCheck},
        ReportCase{"ClickFailed", PlayResult::DesktopFailed, "", T::Click, {},
                   std::string("出品ページをクリックできなかったため、転送を中止しました。\r\n"
                               "中止した時点：項目の入力を始める前") + kCheck}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// A run into a browser that enters radio pairs at their other button names
// the pairs it reached, after what else went wrong; a run stopped before
// them names none and one without anything else to tell stays silent.
TEST(RunReport, NamesTheRadioPairsReachedWhenTheBrowserEntersThemElsewhere) {
    Fixture f = MakeFixture();
    PlayOutcome delivered;
    delivered.stoppedAt = f.plan.size();
    EXPECT_EQ(RunReport(delivered, f.plan, f.steps, false), "");
    EXPECT_EQ(RunReport(delivered, f.plan, f.steps, true),
              std::string("転送は最後まで行いました。\r\n"
                          "このブラウザーでは逆のボタンが選ばれていることがある項目：落札者が送料負担／出品者が送料負担、"
                          "支払い終了時に発送／オークション終了時に発送") + kCheck);

    PlayOutcome stopped;
    stopped.result = PlayResult::FocusLost;
    stopped.stoppedAt = f.StartOf("con15") + 1;  // inside the second pair's step
    stopped.unread = {f.StartOf("con2") + 2};
    EXPECT_EQ(RunReport(stopped, f.plan, f.steps, true),
              std::string("出品ページからキーボードの入力先が離れたため、転送を中止しました。\r\n"
                          "中止した項目：支払い終了時に発送／オークション終了時に発送\r\n"
                          "貼り付けられなかった項目：説明文\r\n"
                          "このブラウザーでは逆のボタンが選ばれていることがある項目：落札者が送料負担／出品者が送料負担、"
                          "支払い終了時に発送／オークション終了時に発送") + kCheck);

    stopped.stoppedAt = f.StartOf("con15_2");  // before the first pair's first key
    stopped.unread.clear();
    EXPECT_EQ(RunReport(stopped, f.plan, f.steps, true).find("逆のボタン"), std::string::npos);
}

// The fields read back after the run that hold something else are named with
// what the page holds; the radio pairs the receipt read are no longer named
// as unsure. A receipt with nothing differing keeps a delivered run silent.
TEST(RunReport, NamesTheFieldsTheReceiptFoundOtherwise) {
    Fixture f = MakeFixture();
    PlayOutcome delivered;
    delivered.stoppedAt = f.plan.size();
    Receipt receipt{.read = {ValueIndex("con1"), ValueIndex("con15_2"), ValueIndex("con15")}};
    EXPECT_EQ(RunReport(delivered, f.plan, f.steps, true, &receipt), "");  // both pairs read back, all as meant
    receipt.differing = {{ValueIndex("con1"), {.text = "テスト"}},
                         {ValueIndex("con15_2"), {.selected = 0}},
                         {ValueIndex("con19"), {.selected = 0}}};
    receipt.read.push_back(ValueIndex("con19"));
    receipt.read.erase(receipt.read.begin() + 2);  // the second pair not read
    EXPECT_EQ(RunReport(delivered, f.plan, f.steps, true, &receipt),
              std::string("転送は最後まで行いました。\r\n"
                          "出品ページの内容が転送した内容と違う項目：\r\n"
                          "・タイトル（出品ページでは「テスト」）\r\n"
                          "・落札者が送料負担／出品者が送料負担（出品ページでは「落札者が送料負担」）\r\n"
                          "・出品地域（出品ページでは空欄）\r\n"
                          "このブラウザーでは逆のボタンが選ばれていることがある項目：支払い終了時に発送／オークション終了時に発送") +
                  kCheck);
}

TEST(HeldText, ShowsWhatTheFieldHoldsOnOneLine) {
    const struct {
        const char* value;
        ControlState held;
        std::string shown;
    } cases[] = {
        {"con1", {.text = "テスト出品"}, "「テスト出品」"},
        {"con1", {.text = ""}, "空欄"},
        {"con2", {.text = "一行目\r\n二行目"}, "「一行目  二行目」"},
        {"con2", {.text = "あいうえおかきくけこさしすせそたちつてとな"}, "「あいうえおかきくけこさしすせそたちつてと…」"},
        {"con3", {.checked = true}, "チェックあり"},
        {"con3", {.checked = false}, "チェックなし"},
        {"con25", {.selected = 1}, "「3」"},
        {"con25", {.selected = 6}, "7番目の選択肢"},
        {"con25", {.selected = -1}, "選択なし"},
        {"con15", {.selected = 1}, "「オークション終了時に発送」"},
        {"con3", {}, "読み取れず"},
    };
    for (const auto& c : cases) EXPECT_EQ(HeldText(ValueIndex(c.value), c.held), c.shown) << c.value;
}

// Every field has a name the seller can find in the window.
TEST(FieldLabel, EveryValueHasOne) {
    for (std::size_t value = 0; value < kValueCount; ++value) EXPECT_FALSE(FieldLabel(value).empty()) << value;
}

// The step of the real plan that holds an action, as the report looks it up.
TEST(ValueAt, FindsTheStepOfTheRealPlan) {
    ListingValues values;
    values.SetText(ValueIndex("con24"), "1000");
    StepStarts steps;
    const Plan plan = BuildTransferRun(values, &steps);
    ASSERT_EQ(steps.size(), 38u);
    EXPECT_EQ(ValueAt(steps, 0), std::nullopt);
    const auto clip = std::find_if(plan.begin(), plan.end(), [](const Action& a) { return a.type == T::Clipboard; });
    EXPECT_EQ(ValueAt(steps, static_cast<std::size_t>(clip - plan.begin())), ValueIndex("con24"));
    EXPECT_EQ(ValueAt(steps, plan.size() - 1), kValueCount);
    EXPECT_EQ(plan, BuildTransferRun(values));
}

}  // namespace
}  // namespace listoria::ui
