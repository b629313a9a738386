// The preset operations through a fake form in a temporary working directory:
// every message, confirmation and change of the preset list and name box.
#include "ui/preset_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_form.h"
#include "presets/preset_file.h"
#include "presets/preset_store.h"
#include "test_files.h"

namespace listoria::ui {
namespace {

namespace fs = std::filesystem;
using testutil::Ask;
using testutil::FakeForm;
using testutil::Info;
using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;
using Names = std::vector<std::string>;

// Differs from the default in six values, spread over texts, a flag and indices. Only the title
// varies between calls, so it identifies which preset was loaded. The two-line con2 takes the
// marker conversion through every save and load.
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

// Writes the file directly, without the operations under test. The name is used as given,
// extension included, which allows names such as "X.TXT" or ".txt" that a save would not produce.
// The path is relative, so it relies on the working directory set by the fixture.
void WritePreset(const fs::path& file, const ListingValues& values) {
    fs::create_directories("list");
    WriteBytes(fs::path("list") / file, EncodePreset(values));
}

// Each test runs in an empty working directory of its own.
class PresetOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // The working directory is shared by the whole process, so it is remembered here and put
        // back in TearDown, which runs before dir_ is destroyed. Windows refuses to remove a
        // directory that is still current.
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        EXPECT_FALSE(form.unexpected_question) << "a confirmation that the test did not expect";
        fs::current_path(previous_);
    }

    // The window as the program opens it, over the files the test laid out.
    FakeForm& Open() {
        // A new form discards earlier messages, answers and selection. Tests therefore set
        // answers, listing and name after Open(), and can call it again to stand for the next
        // program start.
        form = FakeForm();
        FormCreate(form);
        return form;
    }
    void Save(const std::string& name) {
        // Fills the name box only; the selected item stays as it was, as when a user types a name.
        form.preset_name = name;
        hozonClick(form);
    }
    // The user picks the item.
    void Choose(int index) {
        // The index changes before the handler runs, the order in which a list control reports a
        // new choice.
        form.presets.selected = index;
        nowChange(form);
    }
    void Delete() { deleteClick(form); }
    const Names& Items() const { return form.presets.names; }
    int Selected() const { return form.presets.selected; }
    using Shown = std::vector<std::string>;

    FakeForm form;

private:
    TempDir dir_;
    fs::path previous_;
};

TEST_F(PresetOperations, CreationListsWhatTheStoreFindsWithNothingSelected) {
    fs::create_directory("list");
    for (const char* name : {"b.txt", "X.TXT", "a.txt.txt", ".txt", ".hidden.txt", "notes.md", "A.txt"})
        WriteBytes(fs::path("list") / name, EncodePreset(ListingValues()));
    fs::create_directory("list/dir.txt");
    Open();
    EXPECT_EQ(Items(), ListPresets());
    // Six of the files plus the directory dir.txt; only notes.md is left out. Entries are picked
    // by name, regardless of letter case in the extension and of whether they are regular files.
    EXPECT_EQ(Items().size(), 7u);
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(form.presets.SelectedName(), "");
    EXPECT_EQ(form.listing, ListingValues());
    EXPECT_EQ(form.shown, Shown());
}

TEST_F(PresetOperations, MissingDirectoryGivesAnEmptyListWithoutAMessage) {
    Open();
    EXPECT_EQ(Items(), Names());
    EXPECT_EQ(form.shown, Shown());
}

TEST_F(PresetOperations, SaveWithoutNameWritesNothing) {
    Open();
    Save("");
    EXPECT_EQ(form.shown, Shown{Info(kNoPresetName)});
    // Shows that neither opening the window nor the refused save creates the directory.
    EXPECT_FALSE(fs::exists("list"));
    EXPECT_EQ(Items(), Names());
}

TEST_F(PresetOperations, NameOfBlanksOnlyIsAName) {
    Open();
    // Only the empty string counts as no name. Blanks are not trimmed, so they end up in both the
    // file name and the item.
    Save("  ");
    EXPECT_EQ(form.shown, Shown{Info(kPresetSaved)});
    EXPECT_TRUE(fs::is_regular_file("list/  .txt"));
    EXPECT_EQ(Items(), Names{"  "});
}

// The first save on a new machine creates "list" and appends the item.
TEST_F(PresetOperations, FirstSaveCreatesTheDirectoryAndAppendsTheItem) {
    Open();
    form.listing = Sample("最初");
    Save("出品A");
    EXPECT_EQ(form.shown, Shown{Info(kPresetSaved)});
    EXPECT_TRUE(fs::is_directory("list"));
    EXPECT_EQ(LoadPreset("出品A"), Sample("最初"));
    EXPECT_EQ(Items(), Names{"出品A"});
    // The new item is added without being selected, while the name box and the values on the form
    // stay as typed.
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(form.preset_name, "出品A");
    EXPECT_EQ(form.listing, Sample("最初"));
}

TEST_F(PresetOperations, SavingANewNameTwiceAsksTheSecondTime) {
    Open();
    Save("p");
    form.listing = Sample("二回目");
    // The first save asked nothing because no file existed yet; this answer is for the second,
    // which overwrites and must not add the item again.
    form.answers = {true};
    Save("p");
    EXPECT_EQ(form.shown, (Shown{Info(kPresetSaved), Ask(kOverwriteQuestion), Info(kPresetSaved)}));
    EXPECT_EQ(Items(), Names{"p"});
    EXPECT_EQ(LoadPreset("p"), Sample("二回目"));
}

TEST_F(PresetOperations, NewItemGoesToTheEndAndTheSelectionStays) {
    WritePreset("a.txt", Sample("a"));
    WritePreset("c.txt", Sample("c"));
    Open();
    Choose(1);
    Save("b");
    // "b" goes to the end instead of between "a" and "c", so index 1 still means "c".
    EXPECT_EQ(Items(), (Names{"a", "c", "b"}));
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(form.shown, Shown{Info(kPresetSaved)});
}

TEST_F(PresetOperations, NoToOverwriteChangesNothing) {
    WritePreset("p.txt", Sample("元"));
    const std::string before = ReadBytes("list/p.txt");
    Open();
    form.listing = Sample("新");
    // Answering no ends the operation without a further message, and the unsaved name and values
    // stay on the form.
    form.answers = {false};
    Save("p");
    EXPECT_EQ(form.shown, Shown{Ask(kOverwriteQuestion)});
    EXPECT_EQ(ReadBytes("list/p.txt"), before);
    EXPECT_EQ(Items(), Names{"p"});
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(form.preset_name, "p");
    EXPECT_EQ(form.listing, Sample("新"));
}

TEST_F(PresetOperations, NameEndingInTxtGetsASecondOne) {
    Open();
    Save("b.txt");
    EXPECT_EQ(form.shown, Shown{Info(kPresetSaved)});
    EXPECT_TRUE(fs::is_regular_file("list/b.txt.txt"));
    // The running list shows the name as typed. Reading the directory removes every ".txt", so
    // list/b.txt.txt becomes "b" after the next Open().
    EXPECT_EQ(Items(), Names{"b.txt"});
    Open();  // from the next start on it is listed as b
    EXPECT_EQ(Items(), Names{"b"});
}

// Names that would reach outside "list" are refused before any file work.
TEST_F(PresetOperations, UnsafeNamesAreRefused) {
    // With "list" present, "../outside" would resolve to the outside.txt written below, so its
    // content reveals an escape.
    fs::create_directory("list");
    WriteBytes("outside.txt", "keep");
    // Joining an absolute path to "list" would discard "list" altogether, hence the /tmp case. The
    // last name needs its explicit length, as the constructor would otherwise stop at the NUL.
    const std::string names[] = {"../outside", "sub/name", "/tmp/listoria-preset", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Open();
        Save(name);
        EXPECT_EQ(form.shown, Shown{Info(kSaveFailed)});
        EXPECT_EQ(ReadBytes("outside.txt"), "keep");
        EXPECT_TRUE(fs::is_empty("list"));
        EXPECT_FALSE(fs::exists("/tmp/listoria-preset.txt"));
        EXPECT_EQ(Items(), Names());
    }
}

TEST_F(PresetOperations, FailedSaveLeavesTheListAloneWhenListIsAFile) {
    // A regular file takes the name of the directory, so the directory cannot be created. Opening
    // the window over it still gives an empty list and no message.
    WriteBytes("list", "not a directory");
    Open();
    Save("d");
    EXPECT_EQ(form.shown, Shown{Info(kSaveFailed)});
    EXPECT_EQ(Items(), Names());
}

// A name that exists only as a directory takes the way of a new file.
TEST_F(PresetOperations, FailedSaveLeavesTheListAloneWhenTheNameIsADirectory) {
    fs::create_directories("list/d.txt");
    Open();
    Save("d");
    EXPECT_EQ(form.shown, Shown{Info(kSaveFailed)});
    // The one "d" comes from the directory listing at Open(); the failed save has not appended a
    // second.
    EXPECT_EQ(Items(), Names{"d"});
}

TEST_F(PresetOperations, FailedOverwriteKeepsThePreviousPreset) {
    WritePreset("p.txt", Sample("元"));
    const std::string before = ReadBytes("list/p.txt");
    Open();
    // A title that code page 932 cannot hold makes the write fail.
    form.listing.SetText(ValueIndex("con1"), "emoji 😀");
    // The user agrees to overwrite, so the failure comes after the question and the old file must
    // still survive it.
    form.answers = {true};
    Save("p");
    EXPECT_EQ(form.shown, (Shown{Ask(kOverwriteQuestion), Info(kSaveFailed)}));
    EXPECT_EQ(ReadBytes("list/p.txt"), before);
    EXPECT_EQ(Items(), Names{"p"});
}

TEST_F(PresetOperations, ChoosingAPresetLoadsItAndTheNextSaveAsks) {
    WritePreset("a.txt", Sample("エー"));
    WritePreset("b.txt", Sample("ビー"));
    Open();
    Choose(1);
    EXPECT_EQ(form.listing, Sample("ビー"));
    EXPECT_EQ(form.preset_name, "b");
    EXPECT_EQ(form.shown, Shown());
    form.answers = {false};
    // Clicks directly instead of calling Save(), so that the name used is the one that choosing
    // the item put in the box.
    hozonClick(form);
    EXPECT_EQ(form.shown, Shown{Ask(kOverwriteQuestion)});
}

TEST_F(PresetOperations, DoubledExtensionReadsTheInnerFile) {
    WritePreset("a.txt.txt", Sample("外側"));
    WritePreset("a.txt", Sample("内側"));
    Open();
    // Both files lose every ".txt" and appear as "a". Loading adds the extension once, so either
    // item leads to list/a.txt and the outer file cannot be reached from the list.
    ASSERT_EQ(Items(), (Names{"a", "a"}));
    Choose(0);
    EXPECT_EQ(form.listing, Sample("内側"));
    Choose(1);
    EXPECT_EQ(form.listing, Sample("内側"));
    EXPECT_EQ(form.shown, Shown());
}

// X.TXT is listed with its extension; choosing it looks for X.TXT.txt.
TEST_F(PresetOperations, CapitalExtensionFailsToLoad) {
    WritePreset("X.TXT", Sample("大文字"));
    Open();
    form.listing = Sample("画面");
    form.preset_name = "前の名前";
    ASSERT_EQ(Items(), Names{"X.TXT"});
    Choose(0);
    EXPECT_EQ(form.shown, Shown{Info(kPresetDamaged)});
    EXPECT_EQ(form.listing, Sample("画面"));
    // The name box follows a successful load only, whereas the selection below stays on the item
    // the user picked.
    EXPECT_EQ(form.preset_name, "前の名前");
    EXPECT_EQ(Selected(), 0);
}

// A damaged preset loads nothing: every value stays as it was.
TEST_F(PresetOperations, DamagedPresetKeepsEveryValue) {
    const std::string good = EncodePreset(Sample("壊れた"));
    // The region's line (a number) made a word, half way down the file.
    std::string bad_number = good;
    std::size_t line_start = 0;
    for (std::size_t line = 0; line < ValueIndex("con19"); ++line) line_start = bad_number.find("\r\n", line_start) + 2;
    // Sample sets con19 to 13, so exactly two characters are replaced. A sample value with another
    // number of digits would need another length here.
    bad_number.replace(line_start, 2, "xx");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"a line that does not convert", bad_number},
        {"empty file", ""},
    };
    fs::create_directory("list");
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.what);
        WriteBytes("list/broken.txt", damaged.bytes);
        Open();
        form.listing = Sample("画面");
        Choose(0);
        EXPECT_EQ(form.shown, Shown{Info(kPresetDamaged)});
        EXPECT_EQ(form.listing, Sample("画面"));
        EXPECT_EQ(form.preset_name, "");
        EXPECT_EQ(Items(), Names{"broken"});
        EXPECT_EQ(Selected(), 0);
    }
}

// ".txt" alone: an empty item that loads, but cannot be deleted.
TEST_F(PresetOperations, FileNamedOnlyTxt) {
    WritePreset(".txt", Sample("名無し"));
    Open();
    ASSERT_EQ(Items(), Names{""});
    Choose(0);
    EXPECT_EQ(form.shown, Shown());
    EXPECT_EQ(form.listing, Sample("名無し"));
    Delete();
    // Deleting goes by the selected name, and an empty name looks the same as no selection, so
    // there is no question and the file stays.
    EXPECT_EQ(form.shown, Shown{Info(kNoPresetSelected)});
    EXPECT_TRUE(fs::exists("list/.txt"));
    EXPECT_EQ(Items(), Names{""});
}

TEST_F(PresetOperations, DeleteWithNothingSelected) {
    WritePreset("a.txt", Sample("a"));
    Open();
    Delete();
    EXPECT_EQ(form.shown, Shown{Info(kNoPresetSelected)});
    EXPECT_TRUE(fs::exists("list/a.txt"));
    EXPECT_EQ(Items(), Names{"a"});
}

TEST_F(PresetOperations, DeleteRemovesFileAndItemAndKeepsTheValues) {
    WritePreset("a.txt", Sample("a"));
    WritePreset("b.txt", Sample("b"));
    Open();
    Choose(0);
    form.answers = {true};
    Delete();
    // A successful delete shows the question and no message afterwards.
    EXPECT_EQ(form.shown, Shown{Ask(DeleteQuestion("a"))});
    EXPECT_EQ(DeleteQuestion("a"), "設定：a を削除しても宜しいですか？");
    EXPECT_FALSE(fs::exists("list/a.txt"));
    EXPECT_TRUE(fs::exists("list/b.txt"));
    EXPECT_EQ(Items(), Names{"b"});
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(form.preset_name, "");
    // Deleting clears the selection and the name box, but the values loaded from the preset remain
    // on the form.
    EXPECT_EQ(form.listing, Sample("a"));
}

TEST_F(PresetOperations, NoToDeleteChangesNothing) {
    WritePreset("a.txt", Sample("a"));
    Open();
    Choose(0);
    // The typed name differs from the selected item on purpose: the question must name "a", the
    // item, and not the content of the box.
    form.preset_name = "typed";
    form.answers = {false};
    Delete();
    EXPECT_EQ(form.shown, Shown{Ask(DeleteQuestion("a"))});
    EXPECT_TRUE(fs::exists("list/a.txt"));
    EXPECT_EQ(Items(), Names{"a"});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(form.preset_name, "typed");
    EXPECT_EQ(form.listing, Sample("a"));
}

TEST_F(PresetOperations, DeletingAFileRemovedOutsideStillDropsTheItem) {
    WritePreset("gone.txt", Sample("g"));
    WritePreset("kept.txt", Sample("k"));
    Open();
    Choose(0);
    fs::remove("list/gone.txt");
    form.answers = {true};
    Delete();
    // The failure is reported, yet the item, the selection and the name are cleared just as after
    // a successful delete.
    EXPECT_EQ(form.shown, (Shown{Ask(DeleteQuestion("gone")), Info(kNoFileAccess)}));
    EXPECT_EQ(Items(), Names{"kept"});
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(form.preset_name, "");
}

// A failed delete drops the item; saving over the still-present file asks,
// and the item does not come back until the next start.
TEST_F(PresetOperations, SavingOverAPresetWhoseItemWasDropped) {
    fs::create_directories("list/locked.txt");  // a directory: deleting it as a file fails
    WritePreset("p.txt", Sample("p"));
    Open();
    ASSERT_EQ(Items(), (Names{"locked", "p"}));
    // Index 1 is "p"; "locked" is only a neighbour that must stay in the list throughout.
    Choose(1);
    fs::remove("list/p.txt");
    form.answers = {true};
    Delete();  // fails: the file is gone; the item goes all the same
    // The file is back on disk while its item is still missing, so the next save finds it and
    // asks.
    WritePreset("p.txt", Sample("戻った"));
    form.answers = {true};
    Save("p");
    EXPECT_EQ(form.shown, (Shown{Ask(DeleteQuestion("p")), Info(kNoFileAccess), Ask(kOverwriteQuestion),
                                 Info(kPresetSaved)}));
    // Overwriting does not append an item, so "p" stays absent until Open() reads the directory
    // again.
    EXPECT_EQ(Items(), Names{"locked"});
    Open();
    EXPECT_EQ(Items(), (Names{"locked", "p"}));
}

}  // namespace
}  // namespace listoria::ui
