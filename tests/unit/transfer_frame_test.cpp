// The frame of a transfer run through a fake form and the recording desktop:
// the in-progress flag on every way out, the not-found message, a silent end
// for a run that delivered everything and one report for any other end.
#include "ui/transfer_frame.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "transfer/recording_desktop.h"
#include "fake_form.h"
#include "ui/run_lock.h"
#include "transfer/listing_page.h"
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
#ifndef _WIN32
        // A lock of this test's own: the cases run side by side.
        runtimeDir = std::filesystem::temp_directory_path() / ("listoria-frame-" + std::to_string(::getpid()));
        std::filesystem::create_directories(runtimeDir);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
#endif
    }
    void TearDown() override {
        std::error_code ignored;
        if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir, ignored);
    }
    void WithPage() { desktop.windows = {{kPage, std::string(kListingPageTitle)}}; }
    void Run(Desktop* on) { TransferListing(form, on, transferring); }

    FakeForm form;
    RecordingDesktop desktop;
    int transferring = 0;
    std::filesystem::path runtimeDir;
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

// A desktop that needs the seller's leave is asked, with the page's name,
// before anything else; a no shows one box and touches nothing, and the next
// press asks again.
TEST_F(TransferFrame, TypingTheSellerDidNotAllowTouchesNothing) {
    WithPage();
    desktop.mayType = false;
    Run(&desktop);
    const Shown refused{Info(kTypingNotAllowed)};
    EXPECT_EQ(form.shown, refused);
    EXPECT_TRUE(desktop.played().empty());
    EXPECT_FALSE(desktop.activated());
    EXPECT_EQ(desktop.beginRuns(), 0);
    EXPECT_EQ(transferring, 0);

    desktop.mayType = true;
    form.shown.clear();
    Run(&desktop);
    const std::vector<std::string> asked{std::string(kListingPageName), std::string(kListingPageName)};
    EXPECT_EQ(desktop.askedToType(), asked);
    EXPECT_EQ(form.shown, Shown());
    EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing));
}

// Another window of the program transferring holds this one back with a box,
// touching nothing; once that run is over, this one goes. (The other run
// holds the lock from a thread of its own, as a transfer worker does.)
TEST_F(TransferFrame, OneWindowTransfersAtATime) {
    WithPage();
    std::promise<bool> taken;
    std::promise<void> done;
    std::thread otherWindowsRun([&] {
        const auto lock = TryLockRun();
        taken.set_value(lock != nullptr);
        done.get_future().wait();
    });
    ASSERT_TRUE(taken.get_future().get());
    Run(&desktop);
    const Shown heldBack{Info(kAnotherWindowTransfers)};
    EXPECT_EQ(form.shown, heldBack);
    EXPECT_TRUE(desktop.played().empty());
    EXPECT_FALSE(desktop.activated());
    EXPECT_EQ(transferring, 0);
    done.set_value();
    otherWindowsRun.join();

    form.shown.clear();
    Run(&desktop);
    EXPECT_EQ(form.shown, Shown());
    EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing));
}

// The page in an ordinary browser window is found by its browser's title,
// and the run is the one for that browser (Firefox's leaves a text field
// first). Firefox enters a radio pair with nothing selected at its other
// button, so a run into it names both pairs for the seller to check; no other
// browser's does.
TEST_F(TransferFrame, ARunIntoFirefoxNamesTheRadioPairsToCheck) {
    const std::string page(kListingPageName);
    const struct {
        std::string title;
        Browser browser;
        Shown shown;
    } browsers[] = {
        {page + " - Chromium", Browser::Chromium, {}},
        {page + " \u2014 Mozilla Firefox", Browser::Firefox,
         {Info("転送は最後まで行いました。\r\n"
               "このブラウザーでは逆のボタンが選ばれていることがある項目：支払い終了時に発送／オークション終了時に発送、"
               "落札者が送料負担／出品者が送料負担\r\n"
               "出品ページの内容を確かめてから出品してください。")}},
    };
    for (const auto& browser : browsers) {
        SCOPED_TRACE(browser.title);
        RecordingDesktop desktop;
        desktop.windows = {{kPage, browser.title}};
        form.shown.clear();
        Run(&desktop);
        EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing, nullptr, browser.browser));
        EXPECT_EQ(form.shown, browser.shown);
    }
}

// Where the desktop reads the page back, a run whose fields all hold what it
// meant ends silently, Firefox's radio pairs included once read; a field
// that holds something else is named with what it holds.
TEST_F(TransferFrame, TheReceiptNamesTheFieldsThatCameOutOtherwise) {
    const std::string firefox = std::string(kListingPageName) + " \u2014 Mozilla Firefox";
    const auto run = [&](std::map<std::size_t, ControlState> states) {
        RecordingDesktop desktop;
        desktop.windows = {{kPage, firefox}};
        desktop.watchesControls = true;
        desktop.controlStates = std::move(states);
        form.shown.clear();
        Run(&desktop);
        EXPECT_EQ(desktop.controlReads(), 1);
        return form.shown;
    };
    std::map<std::size_t, ControlState> asMeant = {{ValueIndex("con1"), {.text = "テスト出品"}},
                                                   {ValueIndex("con15_2"), {.selected = 0}},
                                                   {ValueIndex("con15"), {.selected = 0}},
                                                   {ValueIndex("con3"), {.checked = false}}};
    EXPECT_EQ(run(asMeant), Shown());
    asMeant[ValueIndex("con3")] = {.checked = true};
    asMeant[ValueIndex("con15")] = {.selected = 1};
    EXPECT_EQ(run(asMeant), Shown{Info("転送は最後まで行いました。\r\n"
                                       "出品ページの内容が転送した内容と違う項目：\r\n"
                                       "・支払い終了時に発送／オークション終了時に発送（出品ページでは「オークション終了時に発送」）\r\n"
                                       "・商品代引（出品ページではチェックあり）\r\n"
                                       "出品ページの内容を確かめてから出品してください。")});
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

// A KWin session that withholds its protocols, a GNOME session without the
// extension: the seller is told what to do, with the flag at 1, and the run
// still goes on through the desktop opened instead (X11, for browsers under
// XWayland), or ends not found.
TEST_F(TransferFrame, DesktopNoticeIsShownBeforeTheRun) {
    EXPECT_TRUE(DesktopNoticeText(DesktopNotice::Nothing).empty());
    const struct {
        DesktopNotice notice;
        const char* tells;  // what the seller must be told
    } notices[] = {
        {DesktopNotice::KWinGrantMissing, "/usr/bin/listoria"},
        {DesktopNotice::GnomeExtensionMissing, "gnome-extensions enable listoria@listoria.github.io"},
        {DesktopNotice::GnomeExtensionMissing, "ログアウトしてからログインし直して"},
        // A Shell newer than the installed extension (the old package on GNOME 48): enabling cannot help.
        {DesktopNotice::GnomeExtensionMissing, "gnome-extensions info listoria@listoria.github.io"},
        {DesktopNotice::GnomeExtensionMissing, "Listoria を新しい版に更新してください"},
        // Refused: started from elsewhere, or replaced by an upgrade while it ran.
        {DesktopNotice::GnomeProgramNotInstalled, "/usr/bin/listoria として起動してください"},
        {DesktopNotice::GnomeProgramReplaced, "起動し直してください"},
    };
    for (const auto& c : notices) {
        SCOPED_TRACE(c.tells);
        const std::string notice(DesktopNoticeText(c.notice));
        ASSERT_NE(notice.find(c.tells), std::string::npos);
        int during_box = -1;
        form.shown.clear();
        form.on_inform = [&] { during_box = transferring; };
        RecordingDesktop page;
        page.windows = {{kPage, std::string(kListingPageTitle)}};
        TransferListing(form, &page, transferring, c.notice);
        EXPECT_EQ(form.shown, Shown{Info(notice)});
        EXPECT_EQ(during_box, 1);
        EXPECT_TRUE(page.played() == BuildTransferRun(form.listing));

        form.shown.clear();
        TransferListing(form, nullptr, transferring, c.notice);
        EXPECT_EQ(form.shown, (Shown{Info(notice), Info(kListingPageNotFound)}));
        EXPECT_EQ(transferring, 0);
    }
    EXPECT_NE(DesktopNoticeText(DesktopNotice::KWinGrantMissing), DesktopNoticeText(DesktopNotice::GnomeExtensionMissing));
}

// Whatever stops a run, it ends there with one report shown after its last
// key, the flag back at 0, no key held, and the next run is complete.
TEST_F(TransferFrame, FailuresEndTheRunWithOneReport) {
    const struct {
        const char* what;
        int refuse_clipboard_at;
        int throw_at_key;
        std::string report;
    } failures[] = {
        {"clipboard refused", 1, 0,
         "クリップボードに文字を置けなかったため、転送を中止しました。\r\n中止した項目：タイトル\r\n"
         "出品ページの内容を確かめてから出品してください。"},
        {"key event throws", 0, 20, std::string(kRunFailed)},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        form.shown.clear();
        RecordingDesktop failing;
        failing.windows = {{kPage, std::string(kListingPageTitle)}};
        failing.refuseClipboardAt = failure.refuse_clipboard_at;
        failing.keyFault = RecordingDesktop::KeyFault::Throw;
        failing.keyFaultAt = failure.throw_at_key;
        bool keysReleasedBeforeBox = false;
        form.on_inform = [&] { keysReleasedBeforeBox = failing.keysDown().empty() && failing.endRuns() == 1; };
        Run(&failing);
        EXPECT_EQ(form.shown, Shown{Info(failure.report)});
        EXPECT_TRUE(keysReleasedBeforeBox);
        EXPECT_EQ(transferring, 0);
        EXPECT_TRUE(failing.keysDown().empty());
        EXPECT_FALSE(failing.played().empty());
        EXPECT_LT(failing.played().size(), BuildTransferRun(form.listing).size());
    }
    form.shown.clear();
    form.on_inform = nullptr;
    WithPage();
    Run(&desktop);
    EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing));
    EXPECT_EQ(form.shown, Shown());
}

// A page that never reads the pasted texts: the run plays to its end, then
// names the fields left empty.
TEST_F(TransferFrame, TextsThePageNeverReadAreNamed) {
    WithPage();
    form.listing.SetText(ValueIndex("con24"), "1000");
    desktop.readsPerPaste = {};
    Run(&desktop);
    EXPECT_TRUE(desktop.played() == BuildTransferRun(form.listing));
    EXPECT_EQ(form.shown, Shown{Info("転送は最後まで行いましたが、出品ページが読み取らなかった文字があります。\r\n"
                                     "貼り付けられなかった項目：開始価格、タイトル\r\n"
                                     "出品ページの内容を確かめてから出品してください。")});
    EXPECT_EQ(transferring, 0);
}

TEST_F(TransferFrame, DesktopErrorBeforeTheRunIsReported) {
    struct ThrowingSearch : RecordingDesktop {
        std::vector<TopLevelWindow> Windows() override { throw std::runtime_error("no connection"); }
    } throwing;
    Run(&throwing);
    EXPECT_EQ(form.shown, Shown{Info(kRunFailed)});
    EXPECT_EQ(transferring, 0);
    EXPECT_TRUE(throwing.played().empty());
}

// A not-found box that fails to open ends the run with the flag back at 0;
// the box for that failure is tried once, and its failure escapes neither.
TEST_F(TransferFrame, FailingMessageBoxEndsTheRun) {
    form.on_inform = [] { throw std::runtime_error("no box"); };
    Run(&desktop);
    EXPECT_EQ(transferring, 0);
    EXPECT_EQ(form.shown, (Shown{Info(kListingPageNotFound), Info(kRunFailed)}));
}

}  // namespace
}  // namespace listoria::ui
