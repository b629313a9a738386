// The frame of a transfer run through a fake form and the recording desktop:
// the in-progress flag on every way out, the not-found message, and silent
// ends on failure.
#include "ui/transfer_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/recording_desktop.h"
#include "fake_form.h"
#include "transfer/plan.h"

namespace listoria::ui {
namespace {

using testutil::FakeForm;
using testutil::Info;
using Shown = std::vector<std::string>;

constexpr WindowId kPage = 42;

class TransferFrame : public ::testing::Test {
protected:
    void SetUp() override {
        form.listing.SetText(ValueIndex("con1"), "テスト出品");
        form.listing.SetIndex(ValueIndex("sleep_time"), 0);
    }
    void WithPage() { desktop.windows = {{kPage, std::string(kListingPageTitle)}}; }
    void Run(Desktop* on) { TransferListing(form, on, transferring); }

    FakeForm form;
    RecordingDesktop desktop;
    int transferring = 0;
};

TEST_F(TransferFrame, FoundPagePlaysTheFormsListing) {
    WithPage();
    Run(&desktop);
    EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing));
    EXPECT_EQ(desktop.activated(), std::optional<WindowId>(kPage));
    EXPECT_EQ(desktop.clipboard(), std::optional<std::string>("テスト出品"));
    EXPECT_EQ(form.shown, Shown());
    EXPECT_EQ(transferring, 0);
}

// The message box is open while the flag is still 1; nothing reaches the desktop.
TEST_F(TransferFrame, MissingPageShowsTheMessageWhileTransferring) {
    for (Desktop* on : {static_cast<Desktop*>(&desktop), static_cast<Desktop*>(nullptr)}) {
        SCOPED_TRACE(on ? "no such window" : "no desktop");
        form.shown.clear();
        int during_box = -1;
        form.on_inform = [&] { during_box = transferring; };
        Run(on);
        EXPECT_EQ(form.shown, Shown{Info("Yahooの出品ページが見つかりません\r\nIEでYahooの出品ページを開いてください")});
        EXPECT_EQ(during_box, 1);
        EXPECT_EQ(transferring, 0);
    }
    EXPECT_TRUE(desktop.played().empty());
    EXPECT_FALSE(desktop.clipboard().has_value());
}

// Whatever stops a run, it ends there without a message, the flag back at 0,
// no key held, and the next run is complete.
TEST_F(TransferFrame, FailuresEndTheRunSilently) {
    const struct {
        const char* what;
        int refuse_clipboard_at;
        int throw_at_key;
    } failures[] = {
        {"clipboard refused", 1, 0},
        {"key event throws", 0, 20},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        RecordingDesktop failing;
        failing.windows = {{kPage, std::string(kListingPageTitle)}};
        failing.refuseClipboardAt = failure.refuse_clipboard_at;
        failing.keyFault = RecordingDesktop::KeyFault::Throw;
        failing.keyFaultAt = failure.throw_at_key;
        Run(&failing);
        EXPECT_EQ(form.shown, Shown());
        EXPECT_EQ(transferring, 0);
        EXPECT_TRUE(failing.keysDown().empty());
        EXPECT_FALSE(failing.played().empty());
        EXPECT_LT(failing.played().size(), BuildTransferRun(form.listing).size());
    }
    WithPage();
    Run(&desktop);
    EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing));
}

TEST_F(TransferFrame, DesktopErrorBeforeTheRunIsSilent) {
    struct ThrowingSearch : RecordingDesktop {
        std::optional<WindowId> FindWindowByTitle(std::string_view) override {
            throw std::runtime_error("no connection");
        }
    } throwing;
    Run(&throwing);
    EXPECT_EQ(form.shown, Shown());
    EXPECT_EQ(transferring, 0);
    EXPECT_TRUE(throwing.played().empty());
}

// The error box of a not-found message that fails to open is not reported either.
TEST_F(TransferFrame, FailingMessageBoxEndsTheRunSilently) {
    form.on_inform = [] { throw std::runtime_error("no box"); };
    Run(&desktop);
    EXPECT_EQ(transferring, 0);
    EXPECT_EQ(form.shown.size(), 1u);
}

}  // namespace
}  // namespace listoria::ui
