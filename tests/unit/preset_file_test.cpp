/*
 * Checks the preset text format from single bytes up to files on disk: marker replacement, code
 * page 932 conversion, EncodePreset and DecodePreset, then ReadPresetFile and WritePresetFile. A
 * preset is 38 CRLF-ended lines matched to values by position alone, so many cases start from
 * kDefaultLines, change one line through DefaultWithLine and look at one value or the whole
 * output. FullListing supplies the opposite extreme for round trips. Failures surface as
 * std::nullopt from the code page functions and as PresetError from the preset functions. The
 * AtomicSave tests first save a good file, then compare its bytes after a failing save.
 */
#include "presets/preset_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "presets/cp932.h"
#include "test_files.h"

namespace listoria {
namespace {

using testutil::DirectoryNames;
using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

const std::filesystem::path kTestData = LISTORIA_TEST_DATA;

// The lines of the file that the listing at start gives, one per value.
const std::vector<std::string> kDefaultLines = {
    "",   "",                                                          // con1, con2
    "0",  "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",             // con3 .. con14
    "0",  "0",                                                         // con15_2, con15
    "0",  "0", "0",                                                    // con16 .. con18
    "-1", "",                                                          // con19, con20
    "0",  "0",                                                         // con21, con22
    "",   "",                                                          // con23, con24
    "0",  "-1",                                                        // con25, con26
    "0",  "0",                                                         // con27, con28
    "",                                                                // con29
    "0",  "0",                                                         // con30, con31
    "",                                                                // con32
    "0",  "0", "0",                                                    // con33 .. con35
    "",   "",                                                          // con36, con37
    "1",                                                               // sleep_time
};

// The end is a terminator, not a separator: it follows the last line too, so 38 lines give 38 ends
// and an empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += end;
    }
    return bytes;
}

// The default file with one line (1-based) replaced.
std::string DefaultWithLine(std::size_t line, std::string content) {
    std::vector<std::string> lines = kDefaultLines;
    lines.at(line - 1) = std::move(content);
    return JoinLines(lines);
}

// Gives every entry of kValueTable a value. Single-line texts carry their own name, so two text
// lines swapped by the encoder or decoder make a round trip compare unequal.
ListingValues FullListing() {
    ListingValues values;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        const ValueSpec& spec = kValueTable[i];
        switch (spec.kind) {
            case ValueKind::Text: values.SetText(i, "値" + std::string(spec.name) + "＼～"); break;
            // The blank line and the final break give two adjacent markers and one at the end:
            // 一行目__E____E__三行目__E__.
            case ValueKind::MultiLineText: values.SetText(i, "一行目\r\n\r\n三行目\r\n"); break;
            case ValueKind::Flag: values.SetFlag(i, true); break;
            case ValueKind::Choice:
            // Picks the last item, the highest index that loading accepts. con19 has 48 items and
            // gets 47.
            case ValueKind::Radio: values.SetIndex(i, static_cast<int>(spec.items.size()) - 1); break;
        }
    }
    return values;
}

// ---------------------------------------------------------------------------
// ReplaceAllText and the path rule

TEST(ReplaceAllText, ReplacesEveryOccurrenceLeftToRight) {
    const struct {
        std::string_view text, pattern, replacement, expected;
    } cases[] = {
        {"a\r\nb\r\nc", "\r\n", "__E__", "a__E__b__E__c"},
        {"a__E__b__E__", "__E__", "\r\n", "a\r\nb\r\n"},
        {"no match", "__E__", "\r\n", "no match"},
        {"", "__E__", "\r\n", ""},
        {"aaa", "aa", "X", "Xa"},              // occurrences never overlap
        {"aa", "a", "aa", "aaaa"},             // inserted text is not searched again
        {"__E__E__", "__E__", "\r\n", "\r\nE__"},
        {"a.txt.txt", ".txt", "", "a"},
        {"X.TXT", ".txt", "", "X.TXT"},        // case-sensitive
        {"ダ_E__", "__E__", "\r\n", "ダ_E__"},  // "ダ" is 0x83 0x5F in code page 932
        {"abc", "", "X", "abc"},               // an empty pattern matches nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAllText(c.text, c.pattern, c.replacement), c.expected)
            << "text: " << c.text << " pattern: " << c.pattern;
}

// The extension is added without looking at the name, so "b.txt" becomes list/b.txt.txt. The
// result is relative and therefore depends on the working directory. The non-ASCII expectation
// goes through testutil::Path because a path built from a narrow literal is read in the platform's
// narrow encoding, which need not be UTF-8 on Windows.
TEST(PresetPath, AppendsTxtOnceUnderList) {
    EXPECT_EQ(PresetPath("abc"), std::filesystem::path("list/abc.txt"));
    EXPECT_EQ(PresetPath("b.txt"), std::filesystem::path("list/b.txt.txt"));
    EXPECT_EQ(PresetPath(""), std::filesystem::path("list/.txt"));
    EXPECT_EQ(PresetPath("出品 設定"), testutil::Path("list/出品 設定.txt"));
}

// ---------------------------------------------------------------------------
// Code page 932

TEST(Cp932, MapsTheWindowsTable) {
    const struct {
        std::string_view cp932, utf8;
    } cases[] = {
        {"\x5C", "\\"},                  // backslash, not the yen sign
        {"\x81\x60", "\xEF\xBD\x9E"},    // U+FF5E fullwidth tilde "～"
        {"\x81\x5F", "\xEF\xBC\xBC"},    // U+FF3C fullwidth reverse solidus "＼"
        {"\x83\x5F", "ダ"},               // second byte is '_'
        {"\xB1", "ｱ"},                    // half-width katakana
        {"\x87\x40", "①"},               // NEC special characters
        {"\x81\x7C", "\xEF\xBC\x8D"},    // U+FF0D fullwidth hyphen-minus
        {"abc\r\n", "abc\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Both directions are checked for each row. A failed conversion is std::nullopt, which
        // differs from every string including the empty one, so the last row proves that empty
        // input converts successfully to empty output.
        EXPECT_EQ(Cp932ToUtf8(c.cp932), std::string(c.utf8)) << c.utf8;
        EXPECT_EQ(Utf8ToCp932(c.utf8), std::string(c.cp932)) << c.utf8;
    }
}

// Conversion is all or nothing: valid text before a bad byte, as in "ok\xFD", does not yield a
// partial result. Folding a character onto a similar one would change the user's text silently, so
// those cases must fail as well.
TEST(Cp932, RefusesWhatItCannotConvert) {
    const std::string_view not_encodable[] = {
        "\xF0\x9F\x98\x80",  // emoji
        "a\xC3\xA9",         // é
        "\xC2\xA5",          // yen sign: not folded onto the backslash
        "\xC2\xAC",          // not sign: not folded onto U+FFE2
        "\xE2\x80\x94",      // em dash: not folded onto U+2015
        "\xFF\xFE",          // not UTF-8
        "\xE3\x81",          // cut-off UTF-8 sequence
    };
    for (std::string_view text : not_encodable) EXPECT_EQ(Utf8ToCp932(text), std::nullopt);

    const std::string_view not_decodable[] = {
        "\x81",        // lead byte at the end
        "\x81\x20",    // lead byte with an invalid second byte
        "\x80",        // unassigned single byte
        "ok\xFD",      // unassigned single byte after valid text
    };
    for (std::string_view bytes : not_decodable) EXPECT_EQ(Cp932ToUtf8(bytes), std::nullopt);
}

TEST(Cp932, EncodesEveryTextOfTheListingTable) {
    for (const ValueSpec& spec : kValueTable) {
        EXPECT_TRUE(Utf8ToCp932(spec.caption)) << spec.name;
        for (std::string_view item : spec.items) {
            const std::optional<std::string> bytes = Utf8ToCp932(item);
            // This has to be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(bytes) << spec.name << ": " << item;
            EXPECT_EQ(Cp932ToUtf8(*bytes), std::string(item));
        }
    }
}

// ---------------------------------------------------------------------------
// Encoding

TEST(EncodePreset, ListingAtStartGivesThe107ByteFile) {
    const std::string expected = JoinLines(kDefaultLines);
    // 38 line ends take 76 bytes and the contents 31: 27 one-character numbers and "-1" twice.
    // Checking the size first separates a miscounted kDefaultLines from a fault in EncodePreset.
    ASSERT_EQ(expected.size(), 107u);
    EXPECT_EQ(EncodePreset(ListingValues()), expected);
}

// Values are set out of file order, sleep_time before con37, yet each must land on the line that
// the table gives it.
TEST(EncodePreset, WritesEachKindAsItsLine) {
    ListingValues values;
    values.SetText(ValueIndex("con1"), "タイトル ～ C:\\");
    values.SetFlag(ValueIndex("con14"), true);
    values.SetIndex(ValueIndex("con15_2"), 1);
    values.SetIndex(ValueIndex("con19"), 47);
    values.SetIndex(ValueIndex("sleep_time"), 3);
    values.SetText(ValueIndex("con37"), "abc");

    std::vector<std::string> lines = kDefaultLines;
    lines[0] = "\x83\x5E\x83\x43\x83\x67\x83\x8B \x81\x60 C:\\";
    // con14 is at index 12, not 13, because con3 to con14 occupy only 11 lines. con15_2 follows at
    // index 13, ahead of con15.
    lines[12] = "1";
    lines[13] = "1";
    lines[18] = "47";
    lines[36] = "abc";
    lines[37] = "3";
    EXPECT_EQ(EncodePreset(values), JoinLines(lines));
}

// A CRLF pair counts as one break, and a CR or LF outside a pair counts as one of its own. In
// "a\r\r\nb" the first CR stands alone and the rest is a pair, hence two markers. The encoded
// "ダ_E__" holds the marker's five bytes starting at the second byte of "ダ", which is why the
// decoding test has the matching row.
TEST(EncodePreset, DescriptionLineBreaksBecomeMarkers) {
    const struct {
        std::string_view description, line;
    } cases[] = {
        {"a\r\nb\r\nc", "a__E__b__E__c"},
        {"ends with a break\r\n", "ends with a break__E__"},
        {"a\nb", "a__E__b"},            // a lone LF is stored as a line break
        {"a\rb", "a__E__b"},            // and so is a lone CR
        {"a\r\r\nb", "a__E____E__b"},   // a lone CR before a pair
        {"a\n\rb", "a__E____E__b"},
        {"\n", "__E__"},
        {"ダ_E__", "\x83\x5F_E__"},     // written unchanged
    };
    for (const auto& c : cases) {
        ListingValues values;
        values.SetText(ValueIndex("con2"), std::string(c.description));
        EXPECT_EQ(EncodePreset(values), DefaultWithLine(2, std::string(c.line)))
            << "description: " << c.description;
    }
}

// One bad character fails the whole encode, whatever line it is on. con2 is included because its
// text also goes through marker replacement.
TEST(EncodePreset, FailsOnTextThatCodePage932CannotHold) {
    for (const char* name : {"con1", "con2", "con20", "con37"}) {
        ListingValues values;
        values.SetText(ValueIndex(name), "ok \xF0\x9F\x98\x80");
        EXPECT_THROW(EncodePreset(values), PresetError) << name;
    }
}

// Only the multi-line description turns breaks into markers. Even the trailing CR in "a\r" is
// refused: loading drops CR bytes, so the text would come back as "a".
TEST(EncodePreset, FailsOnLineBreakInSingleLineText) {
    // Written raw it would shift every later value by a line.
    for (const char* text : {"a\r\nb", "a\nb", "a\r"}) {
        ListingValues values;
        values.SetText(ValueIndex("con23"), text);
        EXPECT_THROW(EncodePreset(values), PresetError);
    }
}

// ---------------------------------------------------------------------------
// Decoding

TEST(DecodePreset, The107ByteFileGivesTheListingAtStart) {
    EXPECT_EQ(DecodePreset(JoinLines(kDefaultLines)), ListingValues());
}

TEST(DecodePreset, FullListingRoundTrips) {
    const ListingValues values = FullListing();
    EXPECT_EQ(DecodePreset(EncodePreset(values)), values);
}

// The line is compared as a whole, without trimming or number parsing, so "01" and " 1" are
// unchecked. Unlike a bad choice line, an odd flag line does not make the load fail.
TEST(DecodePreset, FlagIsCheckedOnlyByExactlyOne) {
    const struct {
        std::string_view line;
        bool checked;
    } cases[] = {
        {"1", true},   {"0", false},  {"", false},    {" 1", false}, {"1 ", false},
        {"2", false},  {"01", false}, {"+1", false},  {"yes", false}, {"１", false},
        {"\r1\r", true},  // every CR byte is dropped from a line
    };
    for (const auto& c : cases) {
        const ListingValues values = DecodePreset(DefaultWithLine(7, *Utf8ToCp932(c.line)));
        EXPECT_EQ(values.Flag("con7"), c.checked) << "line: \"" << c.line << "\"";
    }
}

// The accepted form is leading spaces, one optional sign, then digits up to the end of the line,
// with a value that fits 32 signed bits. "  +12" gives 12, while "7 " fails on its trailing space.
// Length is no limit: the 22-digit row still reads as 47. Range against the item list is a second
// step, so 2147483647 parses and then becomes -1.
TEST(DecodePreset, ChoiceLineConversion) {
    // Line 19 is con19 (48 items), so small numbers read back unchanged.
    const struct {
        std::string_view line;
        std::optional<int> reads;  // nullopt: the file fails to load
    } cases[] = {
        {"7", 7},
        {" 7", 7},
        {"   7", 7},
        {"+3", 3},
        {"-1", -1},
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"  +12", 12},
        {"2147483647", -1},                // valid number, outside the list
        {"-2147483648", -1},
        {"0000000000000000000047", 47},
        {"7 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"- 3", std::nullopt},
        {"abc", std::nullopt},
        {"7a", std::nullopt},
        {"\t7", std::nullopt},
        {"$1F", std::nullopt},
        {"0x1F", std::nullopt},
        {"1e1", std::nullopt},
        {"３", std::nullopt},              // full-width digit
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string bytes = DefaultWithLine(19, *Utf8ToCp932(c.line));
        // This asks whether a number is expected, not whether it is nonzero; rows expecting 0 or
        // -1 take this branch too.
        if (c.reads) {
            EXPECT_EQ(DecodePreset(bytes).Index("con19"), *c.reads) << "line: \"" << c.line << "\"";
        } else {
            EXPECT_THROW(DecodePreset(bytes), PresetError) << "line: \"" << c.line << "\"";
        }
    }
}

// A number that parses but lies outside the list does not fail the load. A choice falls back to
// -1, nothing selected: con25 has six items, so 6 gives -1. A radio group is clamped instead: 99
// gives its last button, 1, and -5 gives -1.
TEST(DecodePreset, NumbersAreAssignedByTheListingRules) {
    const struct {
        std::size_t line;
        std::string_view number;
        std::string_view name;
        int reads;
    } cases[] = {
        {25, "6", "con25", -1},      // indices 0..5
        {25, "5", "con25", 5},
        {15, "99", "con15", 1},      // radio clamps to the last button
        {15, "2", "con15", 1},
        {14, "-5", "con15_2", -1},   // and below -1 to neither
        {14, "1", "con15_2", 1},
        {38, "4", "sleep_time", -1},
        {38, "0", "sleep_time", 0},
        {26, "7", "con26", 7},
        {35, "16", "con35", -1},
    };
    for (const auto& c : cases) {
        const ListingValues values = DecodePreset(DefaultWithLine(c.line, std::string(c.number)));
        EXPECT_EQ(values.Index(c.name), c.reads) << c.name << " <- " << c.number;
    }
}

// Marker search has to follow the conversion to UTF-8. In the raw bytes 83 5F 5F 45 5F 5F a search
// would match from the second byte, cut "ダ" in half and leave a stray 0x83.
TEST(DecodePreset, DescriptionMarkersBecomeLineBreaks) {
    const struct {
        std::string_view line, description;
    } cases[] = {
        {"a__E__b__E__c", "a\r\nb\r\nc"},
        {"end__E__", "end\r\n"},
        {"typed __E__ by hand", "typed \r\n by hand"},  // no escape for the marker
        {"\x83\x5F_E__", "ダ_E__"},                     // "ダ" + "_E__" is not a marker
        {"\x83\x5F__E__", "ダ\r\n"},                    // but "ダ" + "__E__" is
    };
    for (const auto& c : cases) {
        const ListingValues values = DecodePreset(DefaultWithLine(2, std::string(c.line)));
        EXPECT_EQ(values.Text("con2"), c.description) << c.line;
    }
}

TEST(DecodePreset, LineEndsDoNotMatter) {
    const ListingValues full = FullListing();
    const std::string crlf = EncodePreset(full);
    // Replacing in encoded bytes cannot split a character here, as second bytes in code page 932
    // start at 0x40, above both CR and LF.
    std::string lf_only = ReplaceAllText(crlf, "\r\n", "\n");
    std::string no_final_end = crlf.substr(0, crlf.size() - 2);
    std::string lf_no_final_end = lf_only.substr(0, lf_only.size() - 1);
    EXPECT_EQ(DecodePreset(lf_only), full);
    EXPECT_EQ(DecodePreset(no_final_end), full);
    EXPECT_EQ(DecodePreset(lf_no_final_end), full);
}

TEST(DecodePreset, LinesAfterThe38thAreIgnored) {
    const ListingValues full = FullListing();
    const std::string bytes = EncodePreset(full);
    EXPECT_EQ(DecodePreset(bytes + "extra\r\nlines\r\n"), full);
    EXPECT_EQ(DecodePreset(bytes + "not a number"), full);
}

TEST(DecodePreset, ShortFilesFail) {
    std::vector<std::string> lines = kDefaultLines;
    lines.pop_back();  // 37 lines: line 38 reads empty, which is not a number
    EXPECT_THROW(DecodePreset(JoinLines(lines)), PresetError);
    // Empty text and flag lines are acceptable, so it is the empty number lines that make this
    // file and the next one fail.
    EXPECT_THROW(DecodePreset(""), PresetError);
    EXPECT_THROW(DecodePreset("title\r\n"), PresetError);
    // 38 lines where the last ends without a line end still read.
    EXPECT_EQ(DecodePreset(JoinLines(lines) + "1"), ListingValues());
}

TEST(DecodePreset, BytesThatAreNotCodePage932Fail) {
    EXPECT_THROW(DecodePreset(DefaultWithLine(1, "\x80")), PresetError);
    // The lone lead byte is followed by the line's CR, which is not a valid second byte, so it
    // cannot swallow the line end.
    EXPECT_THROW(DecodePreset(DefaultWithLine(37, "abc\x81")), PresetError);
    // The whole file is decoded, including what follows the 38th line.
    EXPECT_THROW(DecodePreset(JoinLines(kDefaultLines) + "\xFD\r\n"), PresetError);
}

// ---------------------------------------------------------------------------
// A preset written on Windows

TEST(WindowsPreset, ReadsBackAndWritesBackIdentical) {
    // The checks on the raw bytes come before any decoding, so an edited fixture is reported as
    // such and not as a decoder failure.
    const std::filesystem::path file = kTestData / "windows_written.txt";
    const std::string bytes = ReadBytes(file);
    // The fixture holds what it is meant to test: "～", "＼", and "ダ_E__".
    ASSERT_NE(bytes.find("\x81\x60"), std::string::npos);
    ASSERT_NE(bytes.find("\x81\x5F"), std::string::npos);
    ASSERT_NE(bytes.find("\x83\x5F\x5F\x45\x5F\x5F"), std::string::npos);
    // The CRLF is part of the pattern, so a checkout that normalised line ends to LF is caught
    // here.
    ASSERT_NE(bytes.find("C:\\data\r\n"), std::string::npos);

    const ListingValues values = ReadPresetFile(file);
    EXPECT_EQ(values.Text("con1"), "中古ＰＣ＼ｿﾌﾄ付き～即決 C:\\data");
    EXPECT_EQ(values.Text("con2"),
              "商品説明です。\r\n「ダ_E__」は改行ではありません。\r\n\r\nよろしくお願いします～");
    EXPECT_TRUE(values.Flag("con3"));
    EXPECT_TRUE(values.Flag("con4"));
    EXPECT_FALSE(values.Flag("con5"));
    EXPECT_TRUE(values.Flag("con14"));
    EXPECT_EQ(values.Index("con15_2"), 1);
    EXPECT_EQ(values.Index("con15"), 0);
    EXPECT_EQ(values.Index("con19"), 13);
    EXPECT_EQ(values.Text("con20"), "港区＼六本木");
    EXPECT_EQ(values.Text("con24"), "1000");
    EXPECT_EQ(values.Index("con25"), 5);
    EXPECT_EQ(values.Index("con26"), 3);
    EXPECT_EQ(values.Index("con30"), 21);
    EXPECT_EQ(values.Index("con35"), 5);
    EXPECT_EQ(values.Text("con36"), "5000");
    EXPECT_EQ(values.Index("sleep_time"), 2);

    // Equality holds only for a file in the form EncodePreset writes: 38 CRLF-ended lines and
    // plain numbers. A line such as " 7" would load but come back as "7".
    EXPECT_EQ(EncodePreset(values), bytes);
    TempDir dir;
    WritePresetFile(dir.path() / "again.txt", values);
    EXPECT_EQ(ReadBytes(dir.path() / "again.txt"), bytes);
}

// ---------------------------------------------------------------------------
// Files on disk

TEST(PresetFile, WritesAndReadsBack) {
    TempDir dir;
    const auto path = dir.path() / "p.txt";
    const ListingValues full = FullListing();
    WritePresetFile(path, full);
    EXPECT_EQ(ReadBytes(path), EncodePreset(full));
    EXPECT_EQ(ReadPresetFile(path), full);

    WritePresetFile(path, ListingValues());  // over an existing file
    // The full listing is longer than the default one, so an exact match also shows that no tail
    // of the old content remains.
    EXPECT_EQ(ReadBytes(path), JoinLines(kDefaultLines));
    EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{"p.txt"});
}

#ifndef _WIN32  // modes and umask are POSIX
TEST(PresetFile, NewFileHonoursUmaskAndReplacedFileKeepsItsMode) {
    TempDir dir;
    const auto path = dir.path() / "p.txt";
    // The umask belongs to the whole process, so it is restored before the check. Octal 0666
    // without the bits of 027 leaves 0640.
    const mode_t old_mask = ::umask(027);
    WritePresetFile(path, ListingValues());
    ::umask(old_mask);
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms(0640));

    // Under the common umask 022 a new file would get 0644, so finding 0604 after the second save
    // means the mode was taken over from the replaced file.
    std::filesystem::permissions(path, std::filesystem::perms(0604));
    WritePresetFile(path, FullListing());
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0604));
}
#endif

TEST(PresetFile, ReadFailsForMissingFileOrDirectory) {
    TempDir dir;
    EXPECT_THROW(ReadPresetFile(dir.path() / "missing.txt"), PresetError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.txt")) << "nothing is created";
    // On POSIX a directory can often be opened for reading and only the read fails, so this
    // exercises a different error from the missing file.
    std::filesystem::create_directory(dir.path() / "d.txt");
    EXPECT_THROW(ReadPresetFile(dir.path() / "d.txt"), PresetError);
}

TEST(PresetFile, FailedLoadLeavesTheCallersListingAlone) {
    TempDir dir;
    const auto path = dir.path() / "damaged.txt";
    // Good title and flags, then a word on the line of con15_2.
    WriteBytes(path, DefaultWithLine(14, "broken"));
    ListingValues values = FullListing();
    // The exception leaves ReadPresetFile before the assignment runs, so the values on the 13 good
    // lines do not reach the caller's object.
    EXPECT_THROW(values = ReadPresetFile(path), PresetError);
    EXPECT_EQ(values, FullListing());
}

// A failed save leaves the previous file byte for byte and no temporary file.
class AtomicSave : public ::testing::Test {
protected:
    void SetUp() override {
        WritePresetFile(path_, FullListing());
        before_ = ReadBytes(path_);
    }
    // Expects p.txt to be the only entry, so a test that creates something else in the directory
    // has to make its own comparison.
    void ExpectUntouched() {
        EXPECT_EQ(ReadBytes(path_), before_);
        EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{"p.txt"});
    }
    // Must stay declared before path_, whose initializer calls dir_.path(); members are
    // initialized in declaration order.
    TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "p.txt";
    std::string before_;
};

TEST_F(AtomicSave, TextThatCannotBeEncoded) {
    ListingValues values;
    // con37 is on the 37th of 38 lines, so nearly all of the listing is valid before the failure.
    values.SetText(ValueIndex("con37"), "\xF0\x9F\x98\x80");
    EXPECT_THROW(WritePresetFile(path_, values), PresetError);
    ExpectUntouched();
}

#ifndef _WIN32  // a file-size limit is POSIX
TEST_F(AtomicSave, DiskRefusesTheWriteHalfway) {
    // A file-size limit makes write() fail with EFBIG part-way through the
    // temporary file, as a full disk would.
    ListingValues values;
    // The description alone exceeds the 1000-byte limit set below, so the write cannot complete.
    values.SetText(ValueIndex("con2"), std::string(4096, 'x'));
    // By default SIGXFSZ terminates the process. Ignoring it lets the write return an error that
    // can become a PresetError.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the
    // unchanged hard limit, which the restore below depends on.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(WritePresetFile(path_, values), PresetError);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ExpectUntouched();
}
#endif

TEST_F(AtomicSave, TargetIsADirectory) {
    const auto target = dir_.path() / "d.txt";
    std::filesystem::create_directory(target);
    // An empty directory could be deleted by a plain remove; with an entry inside, only a
    // recursive delete would clear the way for the file.
    std::filesystem::create_directory(target / "inner");
    EXPECT_THROW(WritePresetFile(target, ListingValues()), PresetError);
    EXPECT_TRUE(std::filesystem::is_directory(target / "inner"));
    EXPECT_EQ(DirectoryNames(dir_.path()), (std::vector<std::string>{"d.txt", "p.txt"}));
}

TEST_F(AtomicSave, DirectoryIsMissing) {
    // The parent directory is not created on demand. If it were, "nowhere" would show up in the
    // names that ExpectUntouched compares.
    EXPECT_THROW(WritePresetFile(dir_.path() / "nowhere" / "p.txt", ListingValues()), PresetError);
    ExpectUntouched();
}

}  // namespace
}  // namespace listoria
