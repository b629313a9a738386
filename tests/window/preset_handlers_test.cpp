// The preset operations driven through the real window in a temporary working
// directory, with the message boxes answered by the test.
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "presets/preset_file.h"
#include "presets/preset_store.h"

namespace fs = std::filesystem;
using listoria::ListingValues;
using listoria::ValueIndex;

namespace {

// The tests compare these texts exactly with what the window passes to the prompter, so a change
// of wording there has to be repeated here.
const QString kNoName = "設定名が記入されていません";
const QString kOverwrite = "その設定名は既に存在します。上書きして宜しいですか？";
const QString kSaved = "設定が保存されました";
const QString kSaveFailed = "エラーが発生しました";
const QString kDamaged = "データが改竄されているか壊れています";
const QString kNothingSelected = "設定が選択されていません";
const QString kNoAccess = "ファイルにアクセスできません";
QString DeleteQuestion(const QString& name) { return "設定：" + name + " を削除しても宜しいですか？"; }

// Answers confirmations from a queue (a missing answer fails the test) and
// records every box as "info: text" or "ask: text".
class ScriptedPrompter : public Prompter {
public:
    void Inform(const QString& text) override { shown.append("info: " + text); }
    // The question is recorded before the queue is looked at, so it shows up in "shown" even when
    // no answer was ready. In that case the result is no, and the flag is left for cleanup() to
    // report, since QVERIFY's bare return does not compile in a function returning bool.
    bool Confirm(const QString& text) override {
        shown.append("ask: " + text);
        if (answers.empty()) {
            unexpected = true;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList shown;
    // Taken from the front, one for each question. Tests fill it just before the click that asks.
    std::deque<bool> answers;
    bool unexpected = false;
};

// Info and Ask have to build the same prefixes as ScriptedPrompter, because the expected lists are
// compared with its records.
QString Info(const QString& text) { return "info: " + text; }
QString Ask(const QString& text) { return "ask: " + text; }

// Binary mode keeps "\r\n" as it is on every platform. A file that cannot be opened reads as an
// empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement and the
// next line can already read it. Existing content is replaced; the directory has to exist
// beforehand.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets texts, a flag and indexes, so a round trip covers each kind of value. Only the title
// differs between samples, which lets a test tell which preset was loaded or saved. The second
// text holds a line break, which has to survive encoding.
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

// Takes the file name with its extension and writes below "list" in the working directory, so
// init() must already have switched to the temporary one. It bypasses the window, which lets a
// test lay out files before OpenWindow().
void WritePreset(const fs::path& file, const ListingValues& values) {
    fs::create_directories(fs::path("list"));
    WriteBytes(fs::path("list") / file, listoria::EncodePreset(values));
}

}  // namespace

// A test lays out its files, calls OpenWindow(), queues answers, and then acts through Save,
// Delete or Choose. The helpers use form_ and boxes_, so they work only after OpenWindow().
class PresetHandlersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString previous_dir_;
    std::unique_ptr<TForm1> form_;
    // Not owned: the prompter belongs to the window, so this pointer is good only as long as form_
    // holds that window.
    ScriptedPrompter* boxes_ = nullptr;

    // The window as the program opens it, over the files the test laid out.
    TForm1& OpenWindow() {
        // The window reads the preset list while it is being built, so files written later do not
        // appear in it. A second call stands for a restart of the program: the new window replaces
        // the old one, and its record of boxes starts empty.
        form_ = std::make_unique<TForm1>();
        auto boxes = std::make_unique<ScriptedPrompter>();
        // Taken before the move, which leaves the unique_ptr empty.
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
    // Goes through the real button. The handler runs inside the click, so any answer must be
    // queued before this call, and the files and boxes can be checked right after it.
    void Save(const QString& name) {
        Name()->setText(name);
        QTest::mouseClick(form_->findChild<QPushButton*>("hozon"), Qt::LeftButton);
    }
    void Delete() { QTest::mouseClick(form_->findChild<QPushButton*>("delete"), Qt::LeftButton); }
    // The user opens the list, moves to the item and presses Enter.
    void Choose(int index) {
        QComboBox* now = Now();
        // Goes through the popup because QComboBox reports a user's choice with a signal that
        // setCurrentIndex does not send. selectionSetByCodeLoadsNothing checks the other side of
        // this.
        now->showPopup();
        QAbstractItemView* view = now->view();
        // Waits, since the popup may not show at once. On a timeout QTRY_VERIFY marks the test as
        // failed but returns only from Choose, so the caller goes on.
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so every row starts
    // in an empty directory of its own.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        previous_dir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
    }
    void cleanup() {
        // Has to be checked before form_ is reset, because the window owns the prompter that
        // boxes_ points to.
        if (boxes_) QVERIFY2(!boxes_->unexpected, "a confirmation that the test did not expect");
        form_.reset();
        boxes_ = nullptr;
        // Leaves the temporary directory before dir_ deletes it; otherwise the process would stand
        // in a directory that no longer exists.
        QDir::setCurrent(previous_dir_);
        dir_.reset();
    }

    // Listing at creation: what the store finds, nothing selected, no message.
    void listsThePresetsAtCreation() {
        fs::create_directory("list");
        for (const char* name : {"b.txt", "X.TXT", "a.txt.txt", ".txt", ".hidden.txt", "notes.md", "A.txt"})
            WriteBytes(fs::path("list") / name, listoria::EncodePreset(ListingValues()));
        // A directory whose name ends in ".txt" is listed like a file, hence "dir" among the
        // expected items.
        fs::create_directory("list/dir.txt");
        TForm1& form = OpenWindow();
        QStringList expected;
        // The order is taken from ListPresets, so this comparison shows that the window keeps the
        // store's order. The names themselves are checked below: "a.txt.txt" gives "a", ".txt"
        // gives an empty item, and "X.TXT" keeps its capital extension.
        for (const std::string& name : listoria::ListPresets()) expected.append(QString::fromStdString(name));
        QCOMPARE(Items(), expected);
        for (const char* item : {"a", "A", "b", "X.TXT", "", ".hidden", "dir"})
            QVERIFY2(Items().contains(item), item);
        QVERIFY(!Items().contains("notes.md") && !Items().contains("notes"));
        // Qt makes the first item added to an empty combo box current, so the window has to clear
        // the selection after filling the list.
        QCOMPARE(Now()->currentIndex(), -1);
        QCOMPARE(Now()->currentText(), QString());
        QCOMPARE(form.Listing(), ListingValues());
        QCOMPARE(boxes_->shown, QStringList());
    }

    void missingDirectoryGivesAnEmptyList() {
        OpenWindow();
        QCOMPARE(Now()->count(), 0);
        QCOMPARE(boxes_->shown, QStringList());
    }

    void saveWithoutNameWritesNothing() {
        OpenWindow();
        Save("");
        QCOMPARE(boxes_->shown, QStringList{Info(kNoName)});
        // The missing name is noticed before the directory is created.
        QVERIFY(!fs::exists("list"));
        QCOMPARE(Now()->count(), 0);
    }

    // The first save on a new machine creates "list" and appends the item.
    void firstSaveCreatesTheDirectory() {
        TForm1& form = OpenWindow();
        form.SetListing(Sample("最初"));
        Save("出品A");
        QCOMPARE(boxes_->shown, QStringList{Info(kSaved)});
        QVERIFY(fs::is_directory("list"));
        QCOMPARE(listoria::LoadPreset("出品A"), Sample("最初"));
        QCOMPARE(Items(), QStringList{"出品A"});
        // The first item added to an empty combo box would become current by itself, so saving has
        // to put the selection back to none.
        QCOMPARE(Now()->currentIndex(), -1);
        QCOMPARE(Name()->text(), QString("出品A"));
        QCOMPARE(form.Listing(), Sample("最初"));
    }

    void savingANewNameTwiceAsksTheSecondTime() {
        TForm1& form = OpenWindow();
        Save("p");
        form.SetListing(Sample("二回目"));
        // Queued only after the first save: had that one asked, the empty queue would have raised
        // the flag that cleanup() checks.
        boxes_->answers = {true};
        Save("p");
        // The record runs over the whole life of the window, so the box of the first save is in it
        // too.
        QCOMPARE(boxes_->shown, (QStringList{Info(kSaved), Ask(kOverwrite), Info(kSaved)}));
        QCOMPARE(Items(), QStringList{"p"});
        QCOMPARE(listoria::LoadPreset("p"), Sample("二回目"));
    }

    void newItemGoesToTheEndAndTheSelectionStays() {
        WritePreset("a.txt", Sample("a"));
        WritePreset("c.txt", Sample("c"));
        OpenWindow();
        Choose(1);
        QCOMPARE(Now()->currentText(), QString("c"));
        Save("b");
        // The new item is appended, not sorted in: "b" comes after "c" until the list is read
        // again. Index 1 therefore still means "c".
        QCOMPARE(Items(), (QStringList{"a", "c", "b"}));
        QCOMPARE(Now()->currentIndex(), 1);
        QCOMPARE(boxes_->shown, QStringList{Info(kSaved)});
    }

    // After a no there is no second box, the file keeps its bytes, and the typed name and the
    // values in the window remain for another try.
    void noToOverwriteChangesNothing() {
        WritePreset("p.txt", Sample("元"));
        const std::string before = ReadBytes("list/p.txt");
        TForm1& form = OpenWindow();
        form.SetListing(Sample("新"));
        boxes_->answers = {false};
        Save("p");
        QCOMPARE(boxes_->shown, QStringList{Ask(kOverwrite)});
        QCOMPARE(ReadBytes("list/p.txt"), before);
        QCOMPARE(Items(), QStringList{"p"});
        QCOMPARE(Name()->text(), QString("p"));
        QCOMPARE(form.Listing(), Sample("新"));
    }

    void nameEndingInTxtGetsASecondOne() {
        OpenWindow();
        Save("b.txt");
        QCOMPARE(boxes_->shown, QStringList{Info(kSaved)});
        // Saving adds ".txt" without looking at the name, while listing removes both extensions.
        // The same file is therefore "b.txt" in this window and "b" in the next.
        QVERIFY(fs::is_regular_file("list/b.txt.txt"));
        QCOMPARE(Items(), QStringList{"b.txt"});
        // From the next start on it is listed as b.
        OpenWindow();
        QCOMPARE(Items(), QStringList{"b"});
    }

    // Names that would reach outside "list" are refused before any file work.
    void unsafeNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent directory") << "../outside";
        QTest::newRow("sub-directory") << "sub/name";
        QTest::newRow("absolute") << "/tmp/listoria-preset";
        // Put together in pieces, because a plain "a\0b" literal converted to QString would end at
        // the NUL.
        QTest::newRow("NUL") << QString("a") + QChar(u'\0') + "b";
    }
    void unsafeNamesAreRefused() {
        QFETCH(QString, name);
        fs::create_directory("list");
        // This is the file that "../outside" would reach from "list" once ".txt" is added.
        WriteBytes("outside.txt", "keep");
        OpenWindow();
        Save(name);
        // For "../outside" the target file exists, yet no overwrite question appears, so the name
        // is refused before the check for an existing file.
        QCOMPARE(boxes_->shown, QStringList{Info(kSaveFailed)});
        QCOMPARE(ReadBytes("outside.txt"), std::string("keep"));
        QVERIFY(fs::is_empty("list"));
        QVERIFY(!fs::exists("/tmp/listoria-preset.txt"));
        QCOMPARE(Now()->count(), 0);
    }

    void failedSaveLeavesTheListAlone_data() {
        QTest::addColumn<bool>("list_is_a_file");
        QTest::newRow("list is a file") << true;
        QTest::newRow("name is a directory") << false;
    }
    // The save fails in two ways: "list" is a regular file, so no directory can be made there, or
    // "list/d.txt" is a directory, so no file can be written under that name. In the second case
    // "d" is already listed, and it must not be added again.
    void failedSaveLeavesTheListAlone() {
        QFETCH(bool, list_is_a_file);
        if (list_is_a_file)
            WriteBytes("list", "not a directory");
        else
            fs::create_directories("list/d.txt");
        OpenWindow();
        const QStringList before = Items();
        Save("d");
        // A name that exists only as a directory takes the way of a new file.
        QCOMPARE(boxes_->shown, QStringList{Info(kSaveFailed)});
        QCOMPARE(Items(), before);
    }

    void failedOverwriteKeepsThePreviousPreset() {
        WritePreset("p.txt", Sample("元"));
        const std::string before = ReadBytes("list/p.txt");
        TForm1& form = OpenWindow();
        // A title that code page 932 cannot hold makes the write fail.
        form.findChild<QLineEdit*>("con1")->setText("emoji 😀");
        boxes_->answers = {true};
        Save("p");
        // The failure comes after the yes, so the old file must still be whole at that point. The
        // byte comparison below would notice a file that had been emptied or half written.
        QCOMPARE(boxes_->shown, (QStringList{Ask(kOverwrite), Info(kSaveFailed)}));
        QCOMPARE(ReadBytes("list/p.txt"), before);
        QCOMPARE(Items(), QStringList{"p"});
    }

    void choosingAPresetLoadsIt() {
        WritePreset("a.txt", Sample("エー"));
        WritePreset("b.txt", Sample("ビー"));
        TForm1& form = OpenWindow();
        Choose(1);
        QCOMPARE(form.Listing(), Sample("ビー"));
        // Loading also fills in the name, which is why the click below, with nothing typed, is a
        // save over "b".
        QCOMPARE(Name()->text(), QString("b"));
        QCOMPARE(boxes_->shown, QStringList());
        // After a load, saving asks before overwriting that preset.
        boxes_->answers = {false};
        QTest::mouseClick(form.findChild<QPushButton*>("hozon"), Qt::LeftButton);
        QCOMPARE(boxes_->shown, QStringList{Ask(kOverwrite)});
    }

    void selectionSetByCodeLoadsNothing() {
        WritePreset("a.txt", Sample("エー"));
        TForm1& form = OpenWindow();
        Now()->setCurrentIndex(0);
        // Lets queued events run, so a load that was only delayed would be caught as well.
        QCoreApplication::processEvents();
        QCOMPARE(form.Listing(), ListingValues());
        QVERIFY(Name()->text().isEmpty());
        QCOMPARE(boxes_->shown, QStringList());
    }

    void doubledExtensionReadsTheInnerFile() {
        WritePreset("a.txt.txt", Sample("外側"));
        WritePreset("a.txt", Sample("内側"));
        TForm1& form = OpenWindow();
        // Both files are listed as "a", so there are two equal items, and indexOf returns the
        // first. It does not matter which one is chosen: loading adds ".txt" to the item text and
        // reads "a.txt" either way.
        const int a = static_cast<int>(Items().indexOf("a"));
        QVERIFY(a >= 0);
        Choose(a);
        QCOMPARE(form.Listing(), Sample("内側"));
        QCOMPARE(boxes_->shown, QStringList());
    }

    // X.TXT is listed with its extension; choosing it looks for X.TXT.txt.
    void capitalExtensionFailsToLoad() {
        WritePreset("X.TXT", Sample("大文字"));
        TForm1& form = OpenWindow();
        form.SetListing(Sample("画面"));
        Name()->setText("前の名前");
        QCOMPARE(Items(), QStringList{"X.TXT"});
        Choose(0);
        QCOMPARE(boxes_->shown, QStringList{Info(kDamaged)});
        // The load fails before it touches the window: values and name stay. Only the selection
        // remains on the item that was chosen.
        QCOMPARE(form.Listing(), Sample("画面"));
        QCOMPARE(Name()->text(), QString("前の名前"));
        QCOMPARE(Now()->currentIndex(), 0);
    }

    // A damaged preset loads nothing: every value stays as it was.
    void damagedPresetKeepsEveryValue_data() {
        QTest::addColumn<QByteArray>("bytes");
        std::string good = listoria::EncodePreset(Sample("壊れた"));
        QTest::newRow("cut short") << QByteArray::fromStdString(good.substr(0, good.size() / 2));
        // The region's line (a number) made a word, half way down the file.
        std::string bad_number = good;
        std::size_t line_start = 0;
        for (std::size_t line = 0; line < ValueIndex("con19"); ++line)
            line_start = bad_number.find("\r\n", line_start) + 2;
        // Swaps two characters for two others, so the length and the line count stay the same and
        // only the conversion of this line can fail.
        bad_number.replace(line_start, 2, "xx");
        QTest::newRow("a line that does not convert") << QByteArray::fromStdString(bad_number);
        QTest::newRow("empty file") << QByteArray();
    }
    void damagedPresetKeepsEveryValue() {
        QFETCH(QByteArray, bytes);
        fs::create_directory("list");
        WriteBytes("list/broken.txt", bytes.toStdString());
        TForm1& form = OpenWindow();
        // These values differ in the title from the preset that was damaged, so a load that
        // stopped half way, after some values, would show in the comparison below.
        form.SetListing(Sample("画面"));
        Choose(0);
        QCOMPARE(boxes_->shown, QStringList{Info(kDamaged)});
        QCOMPARE(form.Listing(), Sample("画面"));
        QVERIFY(Name()->text().isEmpty());
        QCOMPARE(Items(), QStringList{"broken"});
        QCOMPARE(Now()->currentIndex(), 0);
    }

    // ".txt" alone: an empty item that loads, but cannot be deleted.
    void fileNamedOnlyTxt() {
        WritePreset(".txt", Sample("名無し"));
        TForm1& form = OpenWindow();
        QCOMPARE(Items(), QStringList{""});
        // The item text is empty, and adding ".txt" gives exactly this file's name, so it loads.
        Choose(0);
        QCOMPARE(boxes_->shown, QStringList());
        QCOMPARE(form.Listing(), Sample("名無し"));
        Delete();
        // The item is selected at index 0, yet the window answers as if nothing were, so a
        // selection with an empty text counts as none for deleting. No question is asked and the
        // file stays.
        QCOMPARE(boxes_->shown, QStringList{Info(kNothingSelected)});
        QVERIFY(fs::exists("list/.txt"));
        QCOMPARE(Items(), QStringList{""});
    }

    // With nothing selected the delete stops at the message. No confirmation is asked, so no
    // answer is queued.
    void deleteWithNothingSelected() {
        WritePreset("a.txt", Sample("a"));
        OpenWindow();
        Delete();
        QCOMPARE(boxes_->shown, QStringList{Info(kNothingSelected)});
        QVERIFY(fs::exists("list/a.txt"));
        QCOMPARE(Items(), QStringList{"a"});
    }

    void deleteRemovesFileAndItem() {
        WritePreset("a.txt", Sample("a"));
        WritePreset("b.txt", Sample("b"));
        TForm1& form = OpenWindow();
        Choose(0);
        boxes_->answers = {true};
        Delete();
        QCOMPARE(boxes_->shown, QStringList{Ask(DeleteQuestion("a"))});
        QVERIFY(!fs::exists("list/a.txt"));
        QVERIFY(fs::exists("list/b.txt"));
        QCOMPARE(Items(), QStringList{"b"});
        // When the current item is removed, Qt moves the selection to a neighbour, here "b". The
        // window has to clear it, or a second click on delete would offer a preset the user never
        // chose.
        QCOMPARE(Now()->currentIndex(), -1);
        QVERIFY(Name()->text().isEmpty());
        QCOMPARE(form.Listing(), Sample("a"));  // the values stay in the window
    }

    void noToDeleteChangesNothing() {
        WritePreset("a.txt", Sample("a"));
        TForm1& form = OpenWindow();
        Choose(0);
        // The typed name differs from the selected item, and the question below still names "a":
        // deleting goes by the selection, not by the name field.
        Name()->setText("typed");
        boxes_->answers = {false};
        Delete();
        QCOMPARE(boxes_->shown, QStringList{Ask(DeleteQuestion("a"))});
        QVERIFY(fs::exists("list/a.txt"));
        QCOMPARE(Items(), QStringList{"a"});
        QCOMPARE(Now()->currentIndex(), 0);
        QCOMPARE(Name()->text(), QString("typed"));
        QCOMPARE(form.Listing(), Sample("a"));
    }

    void deletingAFileRemovedOutside() {
        WritePreset("gone.txt", Sample("g"));
        WritePreset("kept.txt", Sample("k"));
        OpenWindow();
        Choose(0);
        // Removed after the window has listed it, so the item is still there to be chosen but the
        // delete finds no file.
        fs::remove("list/gone.txt");
        boxes_->answers = {true};
        Delete();
        QCOMPARE(boxes_->shown, (QStringList{Ask(DeleteQuestion("gone")), Info(kNoAccess)}));
        // The item and the name go away as after a successful delete, although the message reports
        // a failure.
        QCOMPARE(Items(), QStringList{"kept"});
        QCOMPARE(Now()->currentIndex(), -1);
        QVERIFY(Name()->text().isEmpty());
    }

    // A failed delete drops the item; saving over the still-present file asks,
    // and the item does not come back until the next start.
    void savingOverAPresetWhoseItemWasDropped() {
        fs::create_directory("list");
        fs::create_directory("list/locked.txt");  // a directory: deleting it as a file fails
        WritePreset("p.txt", Sample("p"));
        OpenWindow();
        QCOMPARE(Items(), (QStringList{"locked", "p"}));
        // Index 1 is "p", as the comparison above has just shown.
        Choose(1);
        fs::remove("list/p.txt");
        boxes_->answers = {true};
        Delete();
        // The file returns behind the window's back, so the disk has "p" again while the list does
        // not.
        WritePreset("p.txt", Sample("戻った"));
        boxes_->answers = {true};
        Save("p");
        QCOMPARE(boxes_->shown, (QStringList{Ask(DeleteQuestion("p")), Info(kNoAccess),
                                             Ask(kOverwrite), Info(kSaved)}));
        // Whether to ask depends on the file, not on the item, so this save counts as an
        // overwrite. Only a save to a new file appends an item, which is why "p" stays out of the
        // list.
        QCOMPARE(Items(), QStringList{"locked"});
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include below brings in the
// code Qt generates for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(PresetHandlersTest)
#include "preset_handlers_test.moc"
