// The transfer button through the real window and worker thread, typing into a
// recording desktop: when a run starts, what it plays, and how it ends.
#include <functional>
#include <memory>

#include <QLineEdit>
#include <QTest>

#include "qt/main_window.h"
#include "transfer/recording_desktop.h"
#include "transfer/listing_page.h"
#include "transfer/plan.h"
#include "ui/transfer_frame.h"

using listoria::Plan;
using listoria::RecordingDesktop;

namespace {

// Any id would do: WithPage lists it on the recording desktop and the first test expects the same
// id to be activated.
constexpr listoria::WindowId kPage = 42;

// Each text is stored in the order it came, so a test that compares the whole of shown also fails
// on a box it did not expect.
class RecordingPrompter : public Prompter {
public:
    void Inform(const QString& text) override {
        shown.append(text);
        // Called after the text is stored, while the caller is still inside Inform, so a test can
        // look at the form as it is with the box open.
        if (onInform) onInform();
    }
    bool Confirm(const QString& text) override {
        shown.append(text);
        // A question is answered with no, and its text stays in shown.
        return false;
    }
    // The prefix keeps errors apart from Inform texts: an exact comparison fails if a message came
    // by the wrong route.
    void ShowError(const QString& text) override { shown.append("error: " + text); }
    QStringList shown;
    std::function<void()> onInform;
};

}  // namespace

class TransferWorkerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> form;
    // Borrowed, as is prompter: init hands both objects to the form, so the pointers are good only
    // until cleanup destroys it.
    RecordingDesktop* desktop = nullptr;
    RecordingPrompter* prompter = nullptr;

    void WithPage() { desktop->windows = {{kPage, std::string(listoria::kListingPageTitle)}}; }
    // Built from the fields as they are now, so it matches a run only while the form has not been
    // edited since the press.
    Plan ExpectedRun() const { return listoria::BuildTransferRun(form->Listing()); }
    // Waits until the last worker has finished and been released.
    bool WaitForWorker() {
        // qWaitFor keeps the event loop turning, which a run needs in order to start; false after
        // 10 seconds.
        return QTest::qWaitFor([this] { return form->transfer_thread.isNull(); }, 10000);
    }

private slots:
    void init() {
        form = std::make_unique<TForm1>();
        auto recording = std::make_unique<RecordingDesktop>();
        // The raw pointer is taken before the move, which leaves the unique_ptr empty.
        desktop = recording.get();
        form->SetDesktop(std::move(recording));
        auto boxes = std::make_unique<RecordingPrompter>();
        prompter = boxes.get();
        form->SetPrompter(std::move(boxes));
        form->findChild<QLineEdit*>("con1")->setText("テスト出品");
    }
    void cleanup() { form.reset(); }

    void pressStartsOneCompleteRunAfterTheHandlerReturns() {
        WithPage();
        QVERIFY(form->transfer_thread.isNull());
        form->Button1Click();
        QVERIFY(!form->transfer_thread.isNull());
        QVERIFY(desktop->played().empty());  // the run waits for the event loop
        // The press alone does not raise the flag; the missing-page test sees it at 1 once the run
        // is under way.
        QCOMPARE(form->transferring, 0);

        QVERIFY(WaitForWorker());
        QVERIFY(desktop->played() == ExpectedRun());
        QCOMPARE(desktop->activated(), std::optional<listoria::WindowId>(kPage));
        QCOMPARE(desktop->clipboard(), std::optional<std::string>("テスト出品"));
        QCOMPARE(form->transferring, 0);
        QVERIFY(prompter->shown.isEmpty());
        QVERIFY(desktop->keysDown().empty());
    }

    void missingPageShowsTheMessageWhileTransferring() {
        // Neither 0 nor 1, so the comparison with 1 also fails if the box never opened.
        int transferringDuringBox = -1;
        bool interruptionRequested = false;
        prompter->onInform = [&] {
            transferringDuringBox = form->transferring;
            form->FormActivate();  // the window activated again while the box is open
            interruptionRequested = form->transfer_thread && form->transfer_thread->isInterruptionRequested();
        };
        // WithPage was not called, so the desktop has no window to find.
        form->Button1Click();
        QVERIFY(WaitForWorker());
        QCOMPARE(prompter->shown,
                 QStringList{"Yahooの出品ページが見つかりません\r\nIEでYahooの出品ページを開いてください"});
        QCOMPARE(transferringDuringBox, 1);
        QVERIFY(interruptionRequested);
        QCOMPARE(form->transferring, 0);
        QVERIFY(desktop->played().empty());
        QVERIFY(!desktop->clipboard().has_value());
    }

    void refusedClipboardEndsTheRunWithItsReportAndTheNextPressRunsNormally() {
        WithPage();
        desktop->refuseClipboardAt = 1;
        form->Button1Click();
        QVERIFY(WaitForWorker());
        const Plan& played = desktop->played();
        QVERIFY(!played.empty());
        // The refused text is still recorded as the last action.
        QCOMPARE(played.back().type, listoria::Action::Type::Clipboard);  // nothing after the refused paste
        QCOMPARE(prompter->shown.size(), 1);
        QVERIFY(prompter->shown[0].startsWith(QString::fromUtf8("クリップボードに文字を置けなかったため")));
        QVERIFY(prompter->shown[0].contains(QString::fromUtf8("中止した項目：タイトル")));
        QVERIFY(desktop->keysDown().empty());
        QCOMPARE(form->transferring, 0);

        // played() goes on growing from run to run, so the size before the second press marks
        // where that run begins. The refusal setting is left as it is, and the second run must
        // still be whole.
        const std::size_t before = played.size();
        form->Button1Click();
        QVERIFY(WaitForWorker());
        const Plan second(desktop->played().begin() + static_cast<std::ptrdiff_t>(before), desktop->played().end());
        QVERIFY(second == ExpectedRun());
    }

    void errorInsideARunEndsItWithOneMessage() {
        WithPage();
        desktop->keyFault = RecordingDesktop::KeyFault::Throw;
        // Far enough in that part of the run has been played; the checks below want it cut short
        // with no key left down.
        desktop->keyFaultAt = 20;
        form->Button1Click();
        QVERIFY(WaitForWorker());
        // The length is passed along because the text is given as data and size, not as a
        // terminated string.
        QCOMPARE(prompter->shown, QStringList{QString::fromUtf8(listoria::ui::kRunFailed.data(),
                                                                 static_cast<qsizetype>(listoria::ui::kRunFailed.size()))});
        QCOMPARE(form->transferring, 0);
        QVERIFY(desktop->keysDown().empty());
        QVERIFY(desktop->played().size() < ExpectedRun().size());
    }

    void twoQuickPressesGiveTwoWholeRunsOneAfterTheOther() {
        WithPage();
        form->Button1Click();
        form->Button1Click();
        // This watches only the thread the form holds now, that of the second press.
        QVERIFY(WaitForWorker());
        QTest::qWait(50);  // the first worker is released too
        Plan twice = ExpectedRun();
        // A copy, because inserting a vector's own range into itself is undefined.
        const Plan once = twice;
        twice.insert(twice.end(), once.begin(), once.end());
        QVERIFY(desktop->played() == twice);
    }
};

QTEST_MAIN(TransferWorkerTest)
#include "transfer_worker_test.moc"
