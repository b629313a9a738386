// The seller's choice to have the page checked after each run: asked once
// where the desktop's switch is off, a yes turning it on, a no kept; and the
// notice, once per program start, that a run's page could not be read.
#include "ui/page_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fake_form.h"
#include "test_files.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "transfer/recording_desktop.h"
#include "ui/transfer_frame.h"

namespace listoria::ui {
namespace {

#ifdef _WIN32
// Windows has no such switch: nothing is kept, nothing asked.
TEST(PageChecksAnswerFile, NoneOnWindows) { EXPECT_TRUE(PageChecksAnswerFile().empty()); }
#else
using testutil::Ask;
using testutil::FakeForm;
using testutil::Info;
using Shown = std::vector<std::string>;
using Switch = Desktop::ReadingSwitch;

constexpr WindowId kPage = 42;

class PageChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // the run lock of this test's own
        desktop.windows = {{kPage, std::string(kListingPageTitle)}};
        form.listing.SetIndex(ValueIndex("sleep_time"), 0);
        checks.answerFile = dir.path() / "settings" / "page-checks";
    }
    void Run() { TransferListing(form, &desktop, transferring, DesktopNotice::Nothing, &checks); }

    testutil::TempDir dir;
    FakeForm form;
    RecordingDesktop desktop;
    PageChecks checks;
    int transferring = 0;
};

// A yes turns the switch on and is kept; the run plays as ever. A page that
// still cannot be read (Chromium started before the switch) is told once.
TEST_F(PageChecksTest, AYesTurnsTheSwitchOnAndAnUnreadPageIsToldOnce) {
    desktop.readingSwitch = Switch::Off;
    form.answers = {true};
    Run();
    EXPECT_EQ(form.shown, (Shown{Ask(kPageChecksQuestion), Info(kPageNotChecked)}));
    EXPECT_EQ(desktop.readingSwitch, Switch::On);
    EXPECT_EQ(StoredPageChecksAnswer(checks.answerFile), true);
    EXPECT_EQ(desktop.played(), BuildTransferRun(form.listing));

    form.shown.clear();
    Run();
    EXPECT_EQ(form.shown, Shown());
}

// A no leaves the switch off and is kept: the next run, and the next
// program start, ask nothing.
TEST_F(PageChecksTest, ANoIsKeptAndNotAskedAgain) {
    desktop.readingSwitch = Switch::Off;
    form.answers = {false};
    Run();
    EXPECT_EQ(form.shown, Shown{Ask(kPageChecksQuestion)});
    EXPECT_EQ(desktop.readingSwitch, Switch::Off);
    EXPECT_EQ(StoredPageChecksAnswer(checks.answerFile), false);

    form.shown.clear();
    PageChecks nextStart;
    nextStart.answerFile = checks.answerFile;
    TransferListing(form, &desktop, transferring, DesktopNotice::Nothing, &nextStart);
    EXPECT_EQ(form.shown, Shown());
    EXPECT_FALSE(desktop.played().empty());
}

// Nothing is asked where the desktop has no switch or it is on already; a
// run whose page was read, or that stopped, brings no notice; one watched
// but with nothing read does.
TEST_F(PageChecksTest, NothingAskedWithoutASwitchOrWithItOn) {
    for (const Switch state : {Switch::Missing, Switch::On}) {
        RecordingDesktop other;
        other.windows = desktop.windows;
        other.readingSwitch = state;
        other.watchesControls = state == Switch::On;
        other.controlStates = {{ValueIndex("con1"), {.text = ""}}};
        FakeForm quiet;
        PageChecks fresh;
        fresh.answerFile = checks.answerFile;
        TransferListing(quiet, &other, transferring, DesktopNotice::Nothing, &fresh);
        EXPECT_EQ(quiet.shown, Shown()) << static_cast<int>(state);
        EXPECT_FALSE(StoredPageChecksAnswer(checks.answerFile));
    }
    RecordingDesktop stopping;
    stopping.windows = desktop.windows;
    stopping.readingSwitch = Switch::On;
    stopping.focusLostAfterKeys = 10;
    FakeForm told;
    TransferListing(told, &stopping, transferring, DesktopNotice::Nothing, &checks);
    ASSERT_EQ(told.shown.size(), 1u);  // the report of the stop alone
    EXPECT_EQ(told.shown[0].find(kPageNotChecked), std::string::npos);

    RecordingDesktop nothingRead;
    nothingRead.windows = desktop.windows;
    nothingRead.readingSwitch = Switch::On;
    nothingRead.watchesControls = true;
    FakeForm unread;
    TransferListing(unread, &nothingRead, transferring, DesktopNotice::Nothing, &checks);
    EXPECT_EQ(unread.shown, Shown{Info(kPageNotChecked)});
}

// The kept answer: what was written is read back, anything else is no answer.
TEST_F(PageChecksTest, TheKeptAnswerFile) {
    const auto file = dir.path() / "deeper" / "page-checks";
    EXPECT_FALSE(StoredPageChecksAnswer(file));
    for (bool yes : {true, false}) {
        ASSERT_TRUE(StorePageChecksAnswer(file, yes));
        EXPECT_EQ(StoredPageChecksAnswer(file), yes);
    }
    std::ofstream(file) << "perhaps\n";
    EXPECT_FALSE(StoredPageChecksAnswer(file));
    EXPECT_FALSE(StorePageChecksAnswer({}, true));
    EXPECT_FALSE(StorePageChecksAnswer(file / "below-a-file", true));
}

TEST(PageChecksAnswerFile, InTheSettingsFolder) {
    ::setenv("XDG_CONFIG_HOME", "/config", 1);
    EXPECT_EQ(PageChecksAnswerFile(), std::filesystem::path("/config/listoria/page-checks"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not a base directory: ignored
    ::setenv("HOME", "/home/seller", 1);
    EXPECT_EQ(PageChecksAnswerFile(), std::filesystem::path("/home/seller/.config/listoria/page-checks"));
}

#endif

}  // namespace
}  // namespace listoria::ui
