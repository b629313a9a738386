/*
 * These tests run the preset functions against real files, all inside a directory called list that
 * is looked up relative to the current working directory. The fixture therefore gives each test a
 * temporary working directory, and the tests build their starting state either through SavePreset
 * or by writing files directly. Results are checked from both sides: through the functions
 * themselves and by reading names and bytes from disk. Failures show up in two ways, as a
 * PresetError from saving and loading and as false from the existence check and deletion.
 */
#include "presets/preset_store.h"

#include <gtest/gtest.h>

#include "presets/preset_file.h"
#include "test_files.h"

namespace listoria {
namespace {

namespace fs = std::filesystem;
using testutil::DirectoryNames;
using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

// Each test runs in an empty working directory of its own.
class PresetStore : public ::testing::Test {
protected:
    // The working directory belongs to the whole process, so the old one is kept for TearDown to
    // restore.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    // This runs before dir_ is destroyed, which matters because Windows refuses to remove a
    // directory that is some process's current one.
    void TearDown() override { fs::current_path(previous_); }

    static void Touch(const fs::path& path) { WriteBytes(path, EncodePreset(ListingValues())); }

    // Covers text outside ASCII, a CR LF inside a text, a flag and an index, so a round trip
    // exercises each kind of value.
    static ListingValues Sample() {
        ListingValues values;
        values.SetText(ValueIndex("con1"), "ノートＰＣ～");
        values.SetText(ValueIndex("con2"), "一行目\r\n二行目");
        values.SetFlag(ValueIndex("con4"), true);
        values.SetIndex(ValueIndex("con19"), 13);
        return values;
    }

    TempDir dir_;
    fs::path previous_;
};

TEST_F(PresetStore, ListIsEmptyWithoutTheDirectory) {
    EXPECT_TRUE(ListPresets().empty());
    WriteBytes("list", "a file, not a directory");
    EXPECT_TRUE(ListPresets().empty());
}

TEST_F(PresetStore, ListsEveryTxtEntryInCaseInsensitiveOrder) {
    fs::create_directory("list");
    for (const char* name : {"Zeta.txt", "alpha.txt", "X.TXT", "a.txt.txt", ".txt", "b.Txt", "a_b.txt",
                             ".hidden.txt", "notes.md", "txt", "c.txt.bak", "Ab.txt", "ab.txt"})
        Touch(fs::path("list") / name);  // on Windows "ab.txt" is "Ab.txt" again
    fs::create_directory("list/dir.txt");      // a matching directory is listed too
    fs::create_directory("list/folder");

    // File names compared as Windows lists them, letters folded to upper case.
    const std::vector<std::string> expected = {
        ".hidden",  // hidden files are listed
        "",         // ".txt"
        "a",        // "a.txt.txt": every ".txt" is removed
        "Ab",
#ifndef _WIN32
        "ab",
#endif
        "alpha",
        "a_b",      // "_" sorts after the letters
        "b.Txt",    // only the lower-case ".txt" is removed
        "dir",
        "X.TXT",
        "Zeta",
    };
    // The order comes from the full file names, before ".txt" is removed: ".hidden.txt" precedes
    // ".txt" because H sorts before T, whereas the shortened names would put the empty one first.
    // Entries whose names do not end in ".txt" in some letter case, such as "c.txt.bak" and
    // "folder", are absent.
    EXPECT_EQ(ListPresets(), expected);
}

TEST_F(PresetStore, SaveCreatesTheDirectoryAndWritesThePreset) {
    SavePreset("出品A", Sample());
    EXPECT_TRUE(fs::is_directory("list"));
    EXPECT_EQ(ReadBytes(testutil::Path("list/出品A.txt")), EncodePreset(Sample()));
    EXPECT_TRUE(PresetFileExists("出品A"));
    EXPECT_EQ(LoadPreset("出品A"), Sample());
    EXPECT_EQ(ListPresets(), std::vector<std::string>{"出品A"});

    SavePreset("出品A", ListingValues());  // over the existing preset
    EXPECT_EQ(LoadPreset("出品A"), ListingValues());
    // A single entry also shows that overwriting leaves no temporary file behind.
    EXPECT_EQ(DirectoryNames("list"), std::vector<std::string>{"出品A.txt"});
}

TEST_F(PresetStore, SavesUnderTheLongestNameTheFileSystemTakes) {
    const std::string name(255 - 4, 'n');  // 255 bytes with ".txt"
    SavePreset(name, Sample());
    EXPECT_EQ(LoadPreset(name), Sample());
    // One more letter makes 256 bytes with the extension, and the failed save must leave nothing
    // in the directory.
    EXPECT_THROW(SavePreset(name + "n", Sample()), PresetError);
    EXPECT_EQ(DirectoryNames("list"), std::vector<std::string>{name + ".txt"});
}

TEST_F(PresetStore, NamesAreUsedAsTyped) {
    SavePreset("b.txt", Sample());           // written as b.txt.txt, listed as b from now on
    SavePreset("   ", ListingValues());      // blanks only are a name like any other
    EXPECT_EQ(DirectoryNames("list"), (std::vector<std::string>{"   .txt", "b.txt.txt"}));
    EXPECT_EQ(ListPresets(), (std::vector<std::string>{"   ", "b"}));
    EXPECT_TRUE(PresetFileExists("b.txt"));
    // The listed name does not lead back to the file here: "b" stands for list/b.txt, while the
    // file is list/b.txt.txt.
    EXPECT_FALSE(PresetFileExists("b"));
}

TEST_F(PresetStore, SaveRefusesNamesThatLeaveTheDirectory) {
    // The explicit lengths keep the NUL inside the view; built from a plain literal, the first
    // would end after "nul".
    const std::string_view refused[] = {"../escape", "sub/name", "/tmp/abs",
                                        std::string_view("nul\0name", 8), std::string_view("\0", 1)
#ifdef _WIN32
                                        , "..\\escape", "C:name", "x:stream"
#endif
    };
    for (std::string_view name : refused) {
        EXPECT_THROW(SavePreset(name, Sample()), PresetError);
        EXPECT_FALSE(PresetFileExists(name));
        EXPECT_THROW(LoadPreset(name), PresetError);
        EXPECT_FALSE(DeletePreset(name));
    }
    // An accepted save creates list, so its absence shows that a refused name leaves not even the
    // directory behind.
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{}) << "no file work at all";
}

TEST_F(PresetStore, SaveFailsWhenTheNameIsADirectoryOrListIsAFile) {
    fs::create_directories("list/d.txt");
    EXPECT_FALSE(PresetFileExists("d"));
    EXPECT_THROW(SavePreset("d", Sample()), PresetError);
    EXPECT_TRUE(fs::is_directory("list/d.txt"));
    EXPECT_EQ(DirectoryNames("list"), std::vector<std::string>{"d.txt"});

    // The directory still holds d.txt, so it has to be removed recursively before a file can take
    // its name.
    fs::remove_all("list");
    WriteBytes("list", "in the way");
    EXPECT_THROW(SavePreset("x", Sample()), PresetError);
    EXPECT_EQ(ReadBytes("list"), "in the way");
}

TEST_F(PresetStore, LoadLooksForTheListedNamePlusTxt) {
    fs::create_directory("list");
    Touch("list/X.TXT");
    EXPECT_THROW(LoadPreset("X.TXT"), PresetError);  // looks for X.TXT.txt

    // Both files would be listed as "a", but loading appends ".txt" once and so opens the other
    // one.
    WriteBytes("list/a.txt.txt", "not read");
    WriteBytes("list/a.txt", EncodePreset(Sample()));
    EXPECT_EQ(LoadPreset("a"), Sample());             // "a" names list/a.txt

    WriteBytes("list/.txt", EncodePreset(Sample()));
    EXPECT_EQ(LoadPreset(""), Sample());              // the empty item names list/.txt
}

TEST_F(PresetStore, LoadFailsOnMissingOrDamagedFile) {
    EXPECT_THROW(LoadPreset("missing"), PresetError);
    fs::create_directory("list");
    // The file exists and can be opened, so the error has to come from its contents, unlike the
    // missing file above.
    WriteBytes("list/damaged.txt", "title\r\ndescription\r\n");
    EXPECT_THROW(LoadPreset("damaged"), PresetError);
}

TEST_F(PresetStore, DeleteRemovesOnlyARegularFile) {
    SavePreset("keep", Sample());
    SavePreset("gone", Sample());
    EXPECT_TRUE(DeletePreset("gone"));
    EXPECT_FALSE(PresetFileExists("gone"));
    EXPECT_FALSE(DeletePreset("gone"));    // already deleted
    EXPECT_FALSE(DeletePreset("never"));
    EXPECT_TRUE(PresetFileExists("keep"));

    fs::create_directory("list/d.txt");
    EXPECT_FALSE(DeletePreset("d"));
    EXPECT_TRUE(fs::is_directory("list/d.txt"));
    EXPECT_EQ(DirectoryNames("list"), (std::vector<std::string>{"d.txt", "keep.txt"}));
}

TEST_F(PresetStore, DeleteWithoutTheDirectoryFails) {
    EXPECT_FALSE(DeletePreset("anything"));
    EXPECT_FALSE(fs::exists("list"));
}

}  // namespace
}  // namespace listoria
