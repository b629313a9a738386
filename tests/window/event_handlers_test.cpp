// The window's events reaching the preset operations through the real Qt
// controls (the drop-down list, the name box, the buttons), and the one catch
// around every handler. What the operations do in each case is tested once,
// on a fake form, by the unit tests.
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "qt/main_window.h"
#include "presets/preset_file.h"
#include "presets/preset_store.h"
#include "when_box_opens.h"

namespace fs = std::filesystem;
using listoria::ListingValues;
using listoria::ValueIndex;

namespace {

const QString kOverwrite = "その設定名は既に存在します。上書きして宜しいですか？";
const QString kSaved = "設定が保存されました";
const QString kNoneSelected = "設定が選択されていません";
QString DeleteQuestion(const QString& name) { return "設定：" + name + " を削除しても宜しいですか？"; }

// Answers confirmations from a queue (a missing answer fails the test) and
// records every box as "info: text", "ask: text" or "error: text". The error
// box is the real one when asked for.
class ScriptedPrompter : public Prompter {
public:
    void Inform(const QString& text) override { shown.append("info: " + text); }
    bool Confirm(const QString& text) override {
        shown.append("ask: " + text);
        if (confirm_throws) throw std::runtime_error("応答できません");
        if (answers.empty()) {
            unexpected = true;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowError(const QString& text) override {
        shown.append("error: " + text);
        if (real_error_box) MessageBoxPrompter().ShowError(text);
    }

    QStringList shown;
    std::deque<bool> answers;
    bool unexpected = false;
    bool confirm_throws = false;
    bool real_error_box = false;
};

QString Info(const QString& text) { return "info: " + text; }
QString Ask(const QString& text) { return "ask: " + text; }

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ListingValues Sample(const std::string& title) {
    ListingValues values;
    values.SetText(ValueIndex("con1"), title);
    values.SetText(ValueIndex("con2"), "一行目\r\n二行目");
    values.SetFlag(ValueIndex("con4"), true);
    values.SetIndex(ValueIndex("con19"), 13);
    values.SetIndex(ValueIndex("con15"), 1);
    values.SetIndex(ValueIndex("sleep_time"), 3);
    return values;
}

void WritePreset(const fs::path& file, const ListingValues& values) {
    fs::create_directories(fs::path("list"));
    std::ofstream(fs::path("list") / file, std::ios::binary) << listoria::EncodePreset(values);
}

}  // namespace

class EventHandlersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString previous_dir_;
    std::unique_ptr<TForm1> form_;
    ScriptedPrompter* boxes_ = nullptr;

    // The window as the program opens it, over the files the test laid out.
    TForm1& OpenWindow() {
        form_ = std::make_unique<TForm1>();
        auto boxes = std::make_unique<ScriptedPrompter>();
        boxes_ = boxes.get();
        form_->SetPrompter(std::move(boxes));
        form_->show();
        [[maybe_unused]] bool exposed = QTest::qWaitForWindowExposed(form_.get());
        return *form_;
    }

    QComboBox* Now() const { return form_->findChild<QComboBox*>("now"); }
    QLineEdit* Name() const { return form_->findChild<QLineEdit*>("settei_name"); }
    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < Now()->count(); ++i) items.append(Now()->itemText(i));
        return items;
    }
    void Save(const QString& name) {
        Name()->setText(name);
        QTest::mouseClick(form_->findChild<QPushButton*>("hozon"), Qt::LeftButton);
    }
    void Delete() { QTest::mouseClick(form_->findChild<QPushButton*>("delete"), Qt::LeftButton); }
    // The user opens the list, moves to the item and presses Enter.
    void Choose(int index) {
        QComboBox* now = Now();
        now->showPopup();
        QAbstractItemView* view = now->view();
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        previous_dir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
    }
    void cleanup() {
        if (boxes_) QVERIFY2(!boxes_->unexpected, "a confirmation that the test did not expect");
        form_.reset();
        boxes_ = nullptr;
        QDir::setCurrent(previous_dir_);
        dir_.reset();
    }

    // The list is filled once the window shows, with no action of the user's.
    void creationFillsTheListWithNothingSelected() {
        for (const char* name : {"b.txt", "X.TXT", "A.txt", ".txt"}) WritePreset(name, ListingValues());
        OpenWindow();
        QStringList expected;
        for (const std::string& name : listoria::ListPresets()) expected.append(QString::fromStdString(name));
        QTRY_COMPARE(Items(), expected);
        QCOMPARE(Items().size(), 4);
        QCOMPARE(Now()->currentIndex(), -1);
        QCOMPARE(Now()->currentText(), QString());
        QCOMPARE(boxes_->shown, QStringList());
    }

    // A use of the preset list that comes before the window's first paint
    // (when the list is filled) finds the whole list, as if it had been filled
    // at creation: the window here is never shown.
    void useBeforeTheListIsFilled_data() {
        QTest::addColumn<QString>("use");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("name");  // the name box afterwards
        QTest::addColumn<QString>("title");  // con1 afterwards: "c" once preset c is loaded
        QTest::newRow("save under a new name")
            << "save b" << QStringList{Info(kSaved)} << QStringList{"a", "c", "b"} << "b" << "";
        QTest::newRow("save over a preset")
            << "save c" << QStringList{Ask(kOverwrite), Info(kSaved)} << QStringList{"a", "c"} << "c" << "";
        QTest::newRow("delete, nothing selected")
            << "delete" << QStringList{Info(kNoneSelected)} << QStringList{"a", "c"} << "" << "";
        QTest::newRow("focus on the list") << "focus" << QStringList() << QStringList{"a", "c"} << "" << "";
        QTest::newRow("opening the list") << "open" << QStringList() << QStringList{"a", "c"} << "" << "";
        QTest::newRow("End key on the list") << "end" << QStringList() << QStringList{"a", "c"} << "c" << "c";
        QTest::newRow("wheel on the list") << "wheel" << QStringList() << QStringList{"a", "c"} << "a" << "a";
    }

    void useBeforeTheListIsFilled() {
        QFETCH(QString, use);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, items);
        QFETCH(QString, name);
        QFETCH(QString, title);
        WritePreset("a.txt", Sample("a"));
        WritePreset("c.txt", Sample("c"));
        form_ = std::make_unique<TForm1>();
        auto prompter = std::make_unique<ScriptedPrompter>();
        boxes_ = prompter.get();
        form_->SetPrompter(std::move(prompter));
        QVERIFY(!form_->isVisible());

        if (use.startsWith("save ")) {
            if (use == "save c") boxes_->answers = {true};
            Save(use.mid(5));
        } else if (use == "delete") {
            Delete();
        } else if (use == "focus") {
            QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(Now(), &focus);
        } else if (use == "open") {
            Now()->showPopup();
            QCOMPARE(Now()->view()->model()->rowCount(), 2);
            Now()->hidePopup();
        } else if (use == "end") {
            QTest::keyClick(Now(), Qt::Key_End);
        } else if (use == "wheel") {
            QWheelEvent wheel(QPointF(5, 5), Now()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(Now(), &wheel);
        }
        QCOMPARE(boxes_->shown, boxes);
        QCOMPARE(Items(), items);
        QCOMPARE(Name()->text(), name);
        QCOMPARE(form_->findChild<QLineEdit*>("con1")->text(), title);
        // Nothing replaces the list afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(Items(), items);
    }

    // The save button writes what the controls hold; the new item goes to the
    // end of the drop-down list, which keeps its selection.
    void saveButtonWritesWhatTheControlsHold() {
        WritePreset("a.txt", Sample("a"));
        WritePreset("c.txt", Sample("c"));
        TForm1& form = OpenWindow();
        Choose(1);
        form.findChild<QLineEdit*>("con1")->setText("画面で入力");
        QTest::mouseClick(form.findChild<QCheckBox*>("con3"), Qt::LeftButton);
        Save("b");
        QCOMPARE(boxes_->shown, QStringList{Info(kSaved)});
        QCOMPARE(Items(), (QStringList{"a", "c", "b"}));
        QCOMPARE(Now()->currentIndex(), 1);
        ListingValues expected = Sample("画面で入力");
        expected.SetFlag(ValueIndex("con3"), true);
        QCOMPARE(listoria::LoadPreset("b"), expected);

        boxes_->answers = {true};
        Save("b");
        QCOMPARE(boxes_->shown, (QStringList{Info(kSaved), Ask(kOverwrite), Info(kSaved)}));
        QCOMPARE(Items(), (QStringList{"a", "c", "b"}));
    }

    void choosingAPresetShowsItInTheControls() {
        WritePreset("a.txt", Sample("エー"));
        WritePreset("b.txt", Sample("ビー"));
        TForm1& form = OpenWindow();
        Choose(1);
        QCOMPARE(form.findChild<QLineEdit*>("con1")->text(), QString("ビー"));
        QCOMPARE(form.findChild<QPlainTextEdit*>("con2")->toPlainText(), QString("一行目\n二行目"));
        QCOMPARE(form.findChild<QComboBox*>("con19")->currentIndex(), 13);
        QCOMPARE(form.findChild<QComboBox*>("sleep_time")->currentIndex(), 3);
        QCOMPARE(Name()->text(), QString("b"));
        QCOMPARE(Now()->currentText(), QString("b"));
        QCOMPARE(boxes_->shown, QStringList());
    }

    // Only the user's choice loads: a selection made by code does not.
    void selectionSetByCodeLoadsNothing() {
        WritePreset("a.txt", Sample("エー"));
        TForm1& form = OpenWindow();
        Now()->setCurrentIndex(0);
        QCoreApplication::processEvents();
        QCOMPARE(form.Listing(), ListingValues());
        QVERIFY(Name()->text().isEmpty());
        QCOMPARE(boxes_->shown, QStringList());
    }

    void deleteButtonDropsTheItemAndEmptiesTheNameBox() {
        WritePreset("a.txt", Sample("a"));
        WritePreset("b.txt", Sample("b"));
        OpenWindow();
        Choose(0);
        QCOMPARE(Name()->text(), QString("a"));
        boxes_->answers = {true};
        Delete();
        QCOMPARE(boxes_->shown, QStringList{Ask(DeleteQuestion("a"))});
        QVERIFY(!fs::exists("list/a.txt"));
        QCOMPARE(Items(), QStringList{"b"});
        QCOMPARE(Now()->currentIndex(), -1);
        QCOMPARE(Now()->currentText(), QString());
        QVERIFY(Name()->text().isEmpty());
    }

    // An error escaping a handler shows the error box captioned with the
    // application title; the window stays open with what the user typed, and
    // the next handler runs as usual.
    void escapedErrorShowsTheErrorBoxAndTheWindowGoesOn() {
        WritePreset("p.txt", Sample("元"));
        const std::string before = ReadBytes("list/p.txt");
        TForm1& form = OpenWindow();
        boxes_->confirm_throws = true;
        boxes_->real_error_box = true;
        auto* description = form.findChild<QPlainTextEdit*>("con2");
        description->setFocus();
        QTest::keyClicks(description, "typed by hand");

        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenBoxOpens([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            QTest::keyClick(box, Qt::Key_Return);
        });
        Save("p");
        QCOMPARE(title, QString("event_handlers_test"));
        QCOMPARE(text, QString("応答できません"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(boxes_->shown, (QStringList{Ask(kOverwrite), "error: 応答できません"}));

        QVERIFY(form.isVisible());
        QCOMPARE(description->toPlainText(), QString("typed by hand"));
        QCOMPARE(ReadBytes("list/p.txt"), before);
        Save("q");
        QCOMPARE(boxes_->shown.last(), Info(kSaved));
        QCOMPARE(Items(), (QStringList{"p", "q"}));
        QCOMPARE(listoria::LoadPreset("q").Text("con2"), std::string("typed by hand"));
    }
};

QTEST_MAIN(EventHandlersTest)
#include "event_handlers_test.moc"
