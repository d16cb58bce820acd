/*
 * Checks the text, data-set, byte-array and file helpers against literal results, many of them
 * held in tables of rows that one loop runs through the function under test. The text and
 * byte-array tests need nothing but their inputs, while the file tests build on the fixture
 * QVUtilsFolder, which gives each test its own temporary folder, a fake clock and a sink that
 * collects trace lines. Steps inside a test often continue from the state earlier steps left, such
 * as the shrinking HTML text, the direction of the index or the files on disk, so moving or
 * removing a step can change what later checks mean.
 */
#include "foundation/QVUtils_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <tuple>

#include "foundation/QVUtils.h"
#include "platform/db/MemDataSet.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FaultyFileSystem.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(QVUtilsText, PadRepeatReplace) {
    struct Row {
        const char* text;
        int length, side;
        char pad;
        const char* expected;
    } rows[] = {
        {"7", 3, 0, '0', "007"},     {"1234", 3, 0, '0', "1234"}, {"ab", 4, 1, '.', "ab.."},
        {"ab", 4, 2, '.', "ab"},     {"", 2, 0, ' ', "  "},        {"\xC3\xA4", 3, 0, '0', "00\xC3\xA4"},
        {"123", 3, 1, 'x', "123"},
    };
    // Lengths are counted in characters: "\xC3\xA4" is two bytes but one character, so length 3
    // takes two zeros in front, where a byte count would add just one.
    for (const auto& r : rows) EXPECT_EQ(PadText(r.text, r.length, r.side, r.pad), r.expected) << r.text;
    EXPECT_EQ(RepeatText(3, "ab"), "ababab");
    EXPECT_EQ(RepeatText(0, "ab"), "");
    EXPECT_EQ(RepeatText(-2, "ab"), "");
    EXPECT_EQ(ReplaceChar("a.b.c", '.', '/'), "a/b/c");
    EXPECT_EQ(RemoveAllText("a--b--c", "--"), "abc");
    // An empty part removes nothing; a plain search for it would match at every position without
    // ever moving on.
    EXPECT_EQ(RemoveAllText("abc", ""), "abc");
}

TEST(QVUtilsText, UnderscoreAndExtension) {
    EXPECT_EQ(TextAfterUnderscore("PTR_Symbol"), "Symbol");
    EXPECT_EQ(TextAfterUnderscore("AAL_SLC_Beta"), "SLC_Beta");
    EXPECT_EQ(TextAfterUnderscore("NoUnderscore"), "NoUnderscore");
    EXPECT_EQ(TextAfterUnderscore("Trailing_"), "Trailing_");
    EXPECT_EQ(StripExtension("report.v2.pdf"), "report.v2");
    // The last dot of the whole text counts, even one inside a folder name, so "dir.x/file" is cut
    // back to "dir" and loses the file part as well.
    EXPECT_EQ(StripExtension("dir.x/file"), "dir");
    EXPECT_EQ(StripExtension("none"), "none");
}

TEST(QVUtilsText, UnquoteText) {
    struct Row {
        const char* text;
        const char* expected;
    } rows[] = {
        {" \"ab\"cd ", "ab"},        // a double-quoted start keeps what the quotes enclose
        {"'x", "x"},                  // unterminated single quote: the rest
        {"'O''B'x", "O'B"},           // a doubled quote inside a single-quoted literal is one quote
        {"'a'''", "a'"},
        {"plain ", "plain "},         // unquoted text is not trimmed
        {"'a\"b'c", "ab"},            // single-quoted, double quotes dropped
        {"\"it's\"", "its"},          // double-quoted, single quotes dropped
        {"a\"b", "ab"},               // unquoted with a double quote inside
        {"\"open", "open"},
        {"", ""},
    };
    // In "'a'''" the first quote opens, "a" is kept, the next two quotes form a pair that yields
    // one quote, and the last one closes, giving "a'". In " \"ab\"cd " the leading blank does not
    // hide the opening quote, and whatever follows the closing one is dropped.
    for (const auto& r : rows) EXPECT_EQ(UnquoteText(r.text), r.expected) << r.text;
}

TEST(QVUtilsText, TextBetween) {
    EXPECT_EQ(TextBetween("xx<b>bold</b>yy", "<b>", "</b>"), "<b>bold");
    EXPECT_EQ(TextBetween("xx<b>bold", "<b>", "</b>"), "<b>bold");
    EXPECT_EQ(TextBetween("no marker", "<b>", "</b>"), "");
    // The end marker is looked for after the start marker, even when the start marker contains it.
    EXPECT_EQ(TextBetween("a<td>v<x", "<td>", "<"), "<td>v");
    // The limit of 1,000 includes the start marker: the result is "S" and 999 times "a", and the
    // end marker, 2,001 characters in, is not reached.
    const std::string longText = "S" + std::string(2000, 'a') + "E";
    EXPECT_EQ(TextBetween(longText, "S", "E").size(), 1000u);
}

TEST(QVUtilsText, PlainFileNames) {
    // Dots alone do not disqualify a name; "..a" and "a.." are ordinary names, and just the exact
    // names "." and ".." are refused.
    for (const char* name : {"", "a.csv", "..a", "a..", ".hidden"}) EXPECT_TRUE(IsPlainFileName(name)) << name;
    // These are string views because the last one needs its explicit length of 3: as a C string it
    // would end at the NUL and be tested as the plain name "a".
    for (std::string_view name : {std::string_view("a/b"), std::string_view("..\\x"), std::string_view("."),
                                  std::string_view(".."), std::string_view("a\0b", 3)})
        EXPECT_FALSE(IsPlainFileName(name)) << name;
}

TEST(QVUtilsText, SafeNames) {
    // The outer blanks and quotes go first, so they leave no underscores. The comma and the blank
    // after it are then replaced one by one, which gives the two underscores before "NY".
    EXPECT_EQ(MakeSafeName("  \"New York, NY\" "), "New_York__NY");
    EXPECT_EQ(MakeSafeName("O'Neil `x`"), "O_Neil__x_");
    EXPECT_EQ(ReplaceQuotesWithUnderscore("a b'c`d"), "a b_c_d");

    // Some literals are split, as in "\xC3\xBC" "ber", because a hex escape takes in every hex
    // digit that follows and would swallow the "b" and "e", or the "5" after the euro sign.
    struct Row {
        const char* name;
        const char* ext;
        const char* expected;
    } files[] = {
        {"a/b:c", "pdf", "a_b_c.pdf"},
        {"x", ".csv", "x.csv"},
        {"Report 2024.1", "", "Report_2024_1"},
        {"ok!#$%&'-@^_{}~", "txt", "ok!#$%&'-@^_{}~.txt"},
        {"caf\xC3\xA9", "raf", "caf\xC3\xA9.raf"},          // U+00E9 is inside the allowed range
        {"\xC3\xBC" "ber", "raf", "_ber.raf"},               // U+00FC is above 250
        {"\xE2\x82\xAC" "5", "", "_5"},                       // one "_" per character, not per byte
        {"ctl\xC2\x85", "", "ctl_"},                          // C1 controls are not file-name characters
        {"bad\xFF", "", "bad_"},
    };
    // A dot in the name is replaced like any other character outside the set, so "Report 2024.1"
    // becomes "Report_2024_1" and a dot can come from the extension alone. An empty extension adds
    // no dot. The byte \xFF, which is not valid UTF-8, still counts as one character and gives one
    // "_".
    for (const auto& r : files) EXPECT_EQ(MakeSafeFileName(r.name, r.ext), r.expected) << r.name;

    const Row paths[] = {
        {"Group A\\2024\\Q1", "", "Group_A/2024/Q1"},
        {"\\\\srv\\share\\x", "", "srv/share/x"},   // never absolute
        {"a//b/", "", "a/b/"},
        {"..\\..\\etc", "", "__/__/etc"},           // no way up
        {"a:b\\c", "pdf", "a_b/c.pdf"},
    };
    // Each folder part is cleaned like a file name, so ".." turns into "__" and cannot climb. A
    // single trailing separator is kept, as in "a/b/", while the doubled one in the middle shrinks
    // to one.
    for (const auto& r : paths) EXPECT_EQ(MakeSafeFilePath(r.name, r.ext), r.expected) << r.name;
}

TEST(QVUtilsText, CapitalizeWords) {
    struct Row {
        const char* text;
        bool force, collapse;
        const char* expected;
    } rows[] = {
        {"JOHN SMITH-JONES", false, false, "John Smith-Jones"},
        {"john smith", false, false, "john smith"},
        {"john smith", true, false, "John Smith"},
        {"A&B  co.ltd", true, true, "A&B Co.Ltd"},
        {"mIxEd   CaSe", false, true, "mixed Case"},
        {"", true, true, ""},
    };
    // Without force, a word start keeps the case it had: in "mIxEd   CaSe" the "m" stays small,
    // the "C" stays a capital, and the capitals inside the words are lowered. With collapse the
    // three blanks become one.
    for (const auto& r : rows) EXPECT_EQ(CapitalizeWords(r.text, r.force, r.collapse), r.expected) << r.text;
}

TEST(QVUtilsText, ReplaceTokenText) {
    EXPECT_EQ(ReplaceTokenText("Report <date> and <DATE>", "<Date>", "2024", ""), "Report 2024 and 2024");
    // The token "<date>" is missing, so "X" goes in after its first character and "<Xdate>" is
    // searched for instead, which finds "<xdate>" because case is ignored.
    EXPECT_EQ(ReplaceTokenText("Report <xdate>", "<date>", "2024", "X"), "Report 2024");
    EXPECT_EQ(ReplaceTokenText("Report", "<date>", "2024", "X"), "Report");
    EXPECT_EQ(ReplaceTokenText("Report <xdate>", "<date>", "2024", ""), "Report <xdate>");
}

TEST(QVUtilsText, QuoteCommaList) {
    struct Row {
        const char* text;
        const char* expected;
    } rows[] = {
        {"A,B", "'A','B'"},
        {"O'Neil", "O'Neil"},
        {"\"O'Neil\",X", "'O''Neil','X'"},           // inner single quotes doubled
        {"'O''Neil','X'", "'O''Neil','X'"},           // SQL literals read back as the same list
        {"A B,C", "'A','B','C'"},                      // blanks separate outside double quotes
        {"\"New York\",LA", "'New York','LA'"},         // a double-quoted item keeps its blank
        {"'Class A','B'", "'Class A','B'"},             // so does a single-quoted one
        {" 'Class A' , 'O''Neil B'", "'Class A','O''Neil B'"},
        {"'A',B C", "'A','B','C'"},                     // not all quoted: read as comma text
    };
    // Without a comma there is no list, so "O'Neil" gets neither surrounding quotes nor a doubled
    // inner one. In "'A',B C" the unquoted part makes the whole text read as comma text, where the
    // blank also separates, so two comma parts become three items.
    for (const auto& r : rows) EXPECT_EQ(QuoteCommaList(r.text), r.expected) << r.text;
}

TEST(QVUtilsText, HasInvalidSymbolChars) {
    struct Row {
        const char* text;
        bool invalid;
    } rows[] = {
        {"BRK.B", false}, {"A&B", true},  {"  ", true},   {"", true},     {"^GSPC", false},
        {"AB-C #1%", false}, {"A\tB", true}, {"A/B", true}, {"\xC3\xA4", true},
    };
    // Two blanks trim to an empty text and so count as invalid, although a blank between valid
    // characters, as in "AB-C #1%", is allowed. A tab is not a blank here.
    for (const auto& r : rows) EXPECT_EQ(HasInvalidSymbolChars(r.text), r.invalid) << r.text;
}

TEST(QVUtilsText, StripHtmlTags) {
    struct Row {
        const char* text;
        const char* expected;
    } rows[] = {
        {"<td class=\"x\">1,234.5</td>", "1,234.5"},
        {"a\r\nb<br>c", "abc"},
        {"x\n", "x\n"},                 // the last character is not scanned
        {"AT&amp;T", "AT&T"},
        {"keep <unclosed", "keep "},
        {"\"quoted\">text<b>", "text"},
    };
    // In "\"quoted\">text<b>" the ">" has no "<" before it, so everything up to it is dropped as
    // the tail of a tag that began earlier. In "keep <unclosed" the tag never ends, so the rest of
    // the text goes.
    for (const auto& r : rows) {
        // The function edits its argument in place, so each row needs its own modifiable copy.
        std::string s = r.text;
        StripHtmlTags(s);
        EXPECT_EQ(s, r.expected) << r.text;
    }
}

TEST(QVUtilsText, ParseHtmlTableRowWalksRows) {
    std::string html =
        "<table><TR><th>Date</th><th>Close</th></tr>\n"
        "<tr class=a><td>01/02/2024</td><TD align=right><b>10.5</b></TD></tr>"
        "<tr><td>01/03/2024</td><td>AT&amp;T</td></TR></table>";
    // Each call cuts the row it returns off the front of html, so the calls below depend on their
    // order. Tag names match in either case, attributes are ignored, and "th" cells count like
    // "td" cells.
    auto row = ParseHtmlTableRow(html);
    ASSERT_EQ(row->Count(), 2);
    EXPECT_EQ((*row)[0], "Date");
    EXPECT_EQ((*row)[1], "Close");
    row = ParseHtmlTableRow(html);
    ASSERT_EQ(row->Count(), 2);
    EXPECT_EQ((*row)[0], "01/02/2024");
    EXPECT_EQ((*row)[1], "10.5");
    row = ParseHtmlTableRow(html);
    ASSERT_EQ(row->Count(), 2);
    EXPECT_EQ((*row)[1], "AT&T");
    // With no row left the result is an empty list, not a null pointer, and the remaining
    // "</table>" is discarded too, so html ends up empty.
    row = ParseHtmlTableRow(html);
    EXPECT_EQ(row->Count(), 0);
    EXPECT_TRUE(html.empty());

    std::string open = "<tr><td>a</td><td>b";  // neither the row nor the last cell is closed
    row = ParseHtmlTableRow(open);
    ASSERT_EQ(row->Count(), 2);
    EXPECT_EQ((*row)[1], "b");
    EXPECT_TRUE(open.empty());
}

// Tests the ends of the two valid ranges and values outside them; 31 lies in the gap between 30
// and 50.
TEST(QVUtilsText, TableTypeName) {
    EXPECT_EQ(TableTypeName(0), "Unknown TableType");
    EXPECT_EQ(TableTypeName(31), "Unknown TableType");
    EXPECT_EQ(TableTypeName(100), "Unknown TableType");
    EXPECT_EQ(TableTypeName(1), "Client_Details");
    EXPECT_EQ(TableTypeName(30), "Portfolio_FundAcctgShares");
    EXPECT_EQ(TableTypeName(50), "General_UserInfo");
    EXPECT_EQ(TableTypeName(54), "General_SchedReportAccts");
}

TEST(QVUtilsText, VariantByteArrays) {
    // The 0 in the middle shows that the copy goes by the count and does not stop at a zero byte;
    // 254 and 255 show that bytes above 127 come through unchanged.
    const std::uint8_t src[5] = {1, 2, 0, 254, 255};
    Variant v;
    ASSERT_TRUE(BufferToVarArray(src, v, 5));
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(v.ArrayLowBound(), 0);
    EXPECT_EQ(v.ArrayHighBound(), 4);
    EXPECT_EQ(v.ArrayBytes()[3], 254);

    std::uint8_t dst[8];
    // The fill value marks bytes no copy has touched, so the checks on dst[3] and dst[5] reveal a
    // write past the requested count or past the array.
    std::fill(std::begin(dst), std::end(dst), 0xAA);
    ASSERT_TRUE(VarArrayToBuffer(dst, v, 3));
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[2], 0);
    EXPECT_EQ(dst[3], 0xAA);
    ASSERT_TRUE(VarArrayToBuffer(dst, v, 8));  // never past the array's end
    EXPECT_EQ(dst[4], 255);
    EXPECT_EQ(dst[5], 0xAA);
    // Null is no byte array, so nothing is written and dst[0] keeps the 1 from the copies before.
    ASSERT_TRUE(VarArrayToBuffer(dst, Variant::Null(), 8));
    EXPECT_EQ(dst[0], 1);

    // A count of zero replaces the old five bytes with an array of no elements.
    ASSERT_TRUE(BufferToVarArray(src, v, 0));
    EXPECT_EQ(v.ArrayCount(), 0);
}

TEST(QVUtilsDataSets, SetCDSIndexOnFields) {
    MemDataSet ds;
    ds.AddFieldDef("Acct", ftString, 10);
    ds.AddFieldDef("Amt", ftInteger);
    ds.AddFieldDef("Sym", ftString, 10);
    ds.CreateDataSet();
    // The Sym values are all different, so with Sym as the leading field the direction alone
    // decides the first record: X when ascending, Z when descending. Acct never has to break a
    // tie.
    for (auto [acct, amt, sym] : {std::tuple{"A", 3, "X"}, std::tuple{"B", 1, "Y"}, std::tuple{"A", 2, "Z"}}) {
        ds.Append();
        ds.FieldByName("Acct").SetAsString(acct);
        ds.FieldByName("Amt").SetAsInteger(amt);
        ds.FieldByName("Sym").SetAsString(sym);
        ds.Post();
    }
    StringList fields;
    fields.Add("Sym");
    fields.Add("Acct");
    // Moves the cursor to the first record, so a check on the current record has to come before
    // any call of this.
    auto firstSym = [&] {
        ds.First();
        return ds.FieldByName("Sym").AsString();
    };

    ds.First();
    ds.Next();  // on B
    // Sym is the field at position 2 and Acct the one at position 0, and the name follows the
    // order of the list, not of the data set: "3_2_0_Index".
    SetCDSIndexOnFields(3, &ds, &fields, 0, false);
    EXPECT_EQ(ds.IndexName(), "3_2_0_Index");
    EXPECT_EQ(ds.FieldByName("Acct").AsString(), "B");  // the current record stays current
    EXPECT_EQ(firstSym(), "X");

    SetCDSIndexOnFields(3, &ds, &fields, 0, false);  // same direction: the index stays
    EXPECT_EQ(firstSym(), "X");
    SetCDSIndexOnFields(3, &ds, &fields, 0, true);  // toggled
    EXPECT_EQ(firstSym(), "Z");
    SetCDSIndexOnFields(3, &ds, &fields, ixDescending, false);  // already descending
    EXPECT_EQ(firstSym(), "Z");
    // The index exists but is descending, while options 0 ask for ascending, so it is made again
    // even without toggle.
    SetCDSIndexOnFields(3, &ds, &fields, 0, false);  // ascending wanted
    EXPECT_EQ(firstSym(), "X");
    // Each change of direction replaced the index under the same name; none was added beside it.
    EXPECT_EQ(ds.IndexDefs().size(), 1u);

    // Toggle is set in these three calls so that one which wrongly got through would leave a
    // trace, either a second index or Z as the first record.
    SetCDSIndexOnFields(0, &ds, &fields, 0, true);
    SetCDSIndexOnFields(3, nullptr, &fields, 0, true);
    StringList none;
    SetCDSIndexOnFields(3, &ds, &none, 0, true);
    EXPECT_EQ(ds.IndexDefs().size(), 1u);
    EXPECT_EQ(firstSym(), "X");

    StringList wrong;
    wrong.Add("NoSuchField");
    // A field name the data set does not have raises; it is not skipped.
    EXPECT_THROW(SetCDSIndexOnFields(1, &ds, &wrong, 0, false), Exception);
}

TEST(QVUtilsFiles, MatchesFileMask) {
    struct Row {
        const char* name;
        const char* mask;
        bool match;
    } rows[] = {
        {"README", "*.*", true},     {"a.txt", "*.*", true},       {"DATA.CSV", "*.csv", true},
        {"data.csvx", "*.csv", false}, {"QV01SrcBak7.zip", "QV??SrcBak*.zip", true},
        {"QV1SrcBak.zip", "QV??SrcBak*.zip", false}, {"abc", "abc.*", true}, {"abc.d", "abc.*", true},
        {"abcd", "abc.*", false},    {"noext", "*.", true},        {"has.ext", "*.", false},
        {"x", "", false},            {"\xC3\xA4.txt", "?.txt", true},
    };
    // "QV01SrcBak7.zip" fits with "01" for the two "?" and "7" for the "*". In "QV1SrcBak.zip" the
    // two "?" would take "1S", leaving "rcBak", which does not fit "SrcBak". A "?" stands for one
    // character, so it covers the two bytes of "\xC3\xA4", and ".*" at the end also matches a name
    // without a dot.
    for (const auto& r : rows) EXPECT_EQ(MatchesFileMask(r.name, r.mask), r.match) << r.name << " " << r.mask;
    // Hidden 2, system 4, archive 32, normal 128 and sparse 512 add up to 678; the directory bit,
    // 16, is not among them.
    EXPECT_EQ(FileSearchAttr(), 678);
    EXPECT_TRUE(IsAttrOfKind(faArchive, 0));
    EXPECT_FALSE(IsAttrOfKind(faDirectory, 0));
    EXPECT_TRUE(IsAttrOfKind(faDirectory | faHidden, 1));
    EXPECT_TRUE(IsAttrOfKind(0, 2));
    // A kind outside 0..2 matches nothing.
    EXPECT_FALSE(IsAttrOfKind(0, 3));
}

// A temporary folder with a fake clock, so the pauses of the copy routines cost nothing.
class QVUtilsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<FakeClock>(45000.0);
        SetClock(clock_);
        // The sink holds a pointer to this fixture and writes to traces_, so it must not outlive
        // the test.
        SetDebugTraceSink([this](const std::string& line) { traces_.push_back(line); });
    }
    // Takes the sink and the clock out again, as both are set outside the fixture and would
    // otherwise carry over into later tests, the sink with a dangling pointer.
    void TearDown() override {
        SetDebugTraceSink({});
        SetClock(nullptr);
    }
    // Creates missing parent folders and replaces an existing file. Binary mode keeps the size
    // equal to the content's length, and the temporary stream closes at the end of the statement,
    // so the content is on disk on return.
    void Write(const fs::path& rel, const std::string& content = "x") {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    // Without an argument an empty path is joined, which leaves a trailing "/", so Path() ends in
    // a slash and Path() + "/" in two.
    std::string Path(const fs::path& rel = {}) const { return (root_ / rel).string(); }

    test::TempFolder tmp_{"qvutils_text"};
    // Initialized from tmp_, which therefore has to stay declared before it.
    const fs::path root_ = tmp_.Dir();
    // Kept next to the installed clock so that tests can set the zone offset and read the time
    // slept.
    std::shared_ptr<FakeClock> clock_;
    std::vector<std::string> traces_;
};

TEST_F(QVUtilsFolder, CopyAllFilteredFilesCountsByMask) {
    Write("src/a.csv", "1");
    Write("src/B.CSV", "22");
    Write("src/notes", "333");
    Write("src/sub/c.csv");
    struct Row {
        const char* mask;
        int count;
    } rows[] = {{"*.csv", 2}, {"*.*", 3}, {"*", 3}, {"*.txt", 0}, {"notes", 1}};
    int n = 0;
    for (const auto& r : rows) {
        // Starting at -1 shows that count is set even when nothing matches, as with "*.txt".
        int count = -1;
        // Each mask gets its own destination, dst0 to dst4, so no row finds files left by another.
        // "*.*" counts 3 because it also takes "notes", which has no dot; the folder "sub" is not
        // counted.
        EXPECT_TRUE(CopyAllFilteredFiles(Path("src"), Path("dst" + std::to_string(n++)), r.mask, count));
        EXPECT_EQ(count, r.count) << r.mask;
    }
    int count = -1;
    ASSERT_TRUE(CopyAllFilteredFiles(Path("src") + "/", Path("out"), "*.*", count));
    EXPECT_EQ(GetFileSize64(Path("out/B.CSV")), 2);
    EXPECT_FALSE(fs::exists(root_ / "out/sub"));  // plain files only
    // One millisecond is slept for each file: 2, 3, 3, 0 and 1 in the loop and 3 in the copy to
    // "out", 12 in all. The fake clock just adds them up.
    EXPECT_EQ(clock_->TotalSleptMs(), 1 * (2 + 3 + 3 + 0 + 1 + 3));

    Write("src/a.csv", "changed");  // overwrites
    // Drops the lines of the copies above, so that exactly one is expected from the next call.
    traces_.clear();
    ASSERT_TRUE(CopyAllFilteredFiles(Path("src"), Path("out"), "a.csv", count));
    ASSERT_EQ(traces_.size(), 1u);
    EXPECT_TRUE(traces_[0].ends_with(" --   In CopyAllFilteredFiles- Copying - " + Path("src/a.csv") + " TO " +
                                     Path("out/a.csv")))
        << traces_[0];
    EXPECT_EQ(GetFileSize64(Path("out/a.csv")), 7);

    // A missing source folder is no error: the result is still true, and count goes back from 1 to
    // 0.
    EXPECT_TRUE(CopyAllFilteredFiles(Path("missing"), Path("out"), "*.*", count));
    EXPECT_EQ(count, 0);
}

TEST_F(QVUtilsFolder, GetSubFolderListWithExclusions) {
    for (const char* d : {"Archive", "Beta", "Current"}) fs::create_directories(root_ / d);
    Write("file.txt");

    StringList names;
    StringList exclusions;
    exclusions.Add("beta");  // the exclusion list's own rule: case ignored
    ASSERT_TRUE(GetSubFolderList(Path(), names, &exclusions, false, false));
    EXPECT_EQ(names.CommaText(), "Archive,Current");

    StringList full;
    StringList fullExclusions;
    // Exclusions are compared with the entry as it would be listed, so with full paths they need
    // the folder in front and the trailing "/".
    fullExclusions.Add(Path() + "/Current/");
    ASSERT_TRUE(GetSubFolderList(Path() + "/", full, &fullExclusions, true, true));
    ASSERT_EQ(full.Count(), 2);
    EXPECT_EQ(full[0], Path() + "/Archive/");
    EXPECT_EQ(full[1], Path() + "/Beta/");
    EXPECT_NE(full.Tag(0), 0);  // a packed date and time

    StringList none;
    // The exclusion list may be null, and a missing folder leaves the list empty while the result
    // stays true.
    EXPECT_TRUE(GetSubFolderList(Path("missing"), none, nullptr, false, false));
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(QVUtilsFolder, FindFilesInSubFoldersOneLevelDown) {
    Write("top.csv");
    Write("one/a.csv");
    Write("one/a.txt");
    Write("two/b.CSV");
    Write("two/deeper/c.csv");
    StringList list;
    FindFilesInSubFolders("*.csv", Path() + "/", list);
    // The three are the file at the top and one from each direct sub-folder; "two/deeper/c.csv"
    // lies a level too deep and "one/a.txt" fails the mask.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], Path("top.csv"));
    EXPECT_EQ(list[1], Path("one/a.csv"));
    EXPECT_EQ(list[2], Path("two/b.CSV"));
    // The folder is spelled with one slash fewer than in the first pass. Trailing slashes are
    // trimmed before names are joined, so both passes build the same texts and the duplicate test
    // catches them.
    FindFilesInSubFolders("*.csv", Path(), list);  // no duplicates on a second pass
    EXPECT_EQ(list.Count(), 3);
    StringList empty;
    FindFilesInSubFolders("*.*", Path("missing"), empty);
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(QVUtilsFolder, ResolvesInsideFolderFollowsLinksAndRefusesWayOut) {
    Write("in/sub/a.csv");
    Write("out/b.csv");
    // The links cover each direction: to_out and b_link.csv lead from inside to outside, back.csv
    // from outside to inside, in_alias is a second name for the folder itself, and the dangling
    // ones lead nowhere. The target of a link decides, not the place where it lies.
    fs::create_directory_symlink(root_ / "out", root_ / "in/to_out");
    fs::create_symlink(root_ / "out/b.csv", root_ / "in/b_link.csv");
    fs::create_symlink(root_ / "in/sub/a.csv", root_ / "out/back.csv");
    fs::create_symlink(root_ / "nowhere.csv", root_ / "in/dangling.csv");
    fs::create_directory_symlink(root_ / "in", root_ / "in_alias");
    fs::create_directory_symlink(root_ / "nowhere", root_ / "in/dangling_dir");
    const std::string in = Path("in");
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
        std::string resolved;
    };
    // Expected paths are spelled from root_ without resolving it, so the temporary folder's own
    // path must contain no links. The "in2" case needs a comparison by whole path parts, since a
    // plain prefix test would accept it as lying in "in".
    for (const Case& c : {Case{Path("in/sub/a.csv"), in, true, Path("in/sub/a.csv")},
                          Case{"sub/a.csv", in + "/", true, Path("in/sub/a.csv")},
                          Case{"new.csv", in, true, Path("in/new.csv")},  // need not exist yet
                          Case{Path("in/sub/../sub/a.csv"), in, true, Path("in/sub/a.csv")},
                          Case{Path("in_alias/sub/a.csv"), in, true, Path("in/sub/a.csv")},
                          Case{Path("in/sub/a.csv"), Path("in_alias"), true, Path("in/sub/a.csv")},
                          Case{Path("out/back.csv"), in, true, Path("in/sub/a.csv")},
                          Case{Path("out/b.csv"), in, false, ""},
                          Case{"../out/b.csv", in, false, ""},
                          Case{"sub/../../out/b.csv", in, false, ""},
                          Case{Path("in/to_out/b.csv"), in, false, ""},
                          Case{Path("in/b_link.csv"), in, false, ""},
                          Case{Path("in/dangling.csv"), in, false, ""},
                          Case{Path("in/dangling_dir/x.csv"), in, false, ""},
                          // ".." after a part that does not exist, then a link out: the system refuses
                          // the path as it stands, but its normal form leads out.
                          Case{Path("in/missing/../to_out/b.csv"), in, false, ""},
                          Case{"missing/../to_out/new.csv", in, false, ""},
                          Case{Path("in/missing/../sub/a.csv"), in, true, Path("in/sub/a.csv")},
                          Case{Path("in2/a.csv"), in, false, ""},  // a sibling that shares the prefix
                          Case{in, in, false, ""},
                          Case{".", in, false, ""},
                          Case{"", in, false, ""},
                          Case{"a.csv", "", false, ""},
                          Case{std::string("a\0b", 3), in, false, ""}}) {
        SCOPED_TRACE(c.path + " in " + c.folder);
        // The old content shows that a refusal clears the text and does not leave it as it was.
        std::string resolved = "left over";
        EXPECT_EQ(ResolvesInsideFolder(c.path, c.folder, &resolved), c.inside);
        EXPECT_EQ(resolved, c.resolved);
    }
}

TEST_F(QVUtilsFolder, SizesAndTimes) {
    Write("b.dat", "12345");
    Write("a.dat", "12");
    EXPECT_EQ(GetFileSize64(Path("b.dat")), 5);
    // "a.dat" with its 2 bytes is taken although "b.dat" was written first.
    EXPECT_EQ(GetFileSize64(Path("*.dat")), 2);  // the first by name
    EXPECT_EQ(GetFileSize64(Path("missing.dat")), 0);
    EXPECT_EQ(GetFileSize64(Path()), 0);

    // 15 January 2024 12:00 UTC, in a zone of UTC-5 (the fake clock's offset stands for the zone).
    const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2024} / 1 / 15} + std::chrono::hours{12}};
    // The file clock may count from another epoch than the system clock, so the time has to be
    // converted.
    const auto written = std::chrono::file_clock::from_sys(noon);
    fs::last_write_time(root_ / "b.dat", written);
    // Five hours behind UTC turns 12:00 into the 7:00 expected below.
    clock_->SetUtcOffsetSeconds(-5 * 3600);
    TDateTime created = 0, accessed = 0, writtenDt = 0;
    ASSERT_TRUE(GetFileTimes(Path("b.dat"), created, accessed, writtenDt));
    // TDateTime counts days as a floating-point number, so 1e-6 allows a difference of just under
    // a tenth of a second.
    EXPECT_NEAR(writtenDt, EncodeDateTime(2024, 1, 15, 7, 0, 0, 0), 1e-6);
    EXPECT_NEAR(GetFileDateTime(Path("b.dat"), 2), writtenDt, 1e-9);
    // Setting the write time does not fix the creation and access times at a known value, so they
    // are just checked to be present.
    EXPECT_GT(GetFileDateTime(Path("b.dat"), 0), 0);
    EXPECT_GT(GetFileDateTime(Path("b.dat"), 1), 0);
    EXPECT_EQ(GetFileDateTime(Path("b.dat"), 3), 0);
    EXPECT_EQ(GetFileDateTime(Path("missing"), 2), 0);
    EXPECT_FALSE(GetFileTimes(Path(), created, accessed, writtenDt));  // a folder is no file
    EXPECT_NEAR(FileTimeToLocalDateTime(written), EncodeDateTime(2024, 1, 15, 7, 0, 0, 0), 1e-6);
}

TEST_F(QVUtilsFolder, DeleteAndShellCopy) {
    Write("a.tmp");
    Write("b.tmp");
    Write("keep.txt");
    Write("dir/x/y.txt");
    DeleteFilesSilently(Path("*.tmp"));
    EXPECT_FALSE(fs::exists(root_ / "a.tmp"));
    EXPECT_FALSE(fs::exists(root_ / "b.tmp"));
    EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
    // Neither an empty name nor a missing path raises, unlike a copy from a missing source.
    DeleteFilesSilently("");
    DeleteFilesSilently(Path("nothing-here"));

    // The trailing "/" marks the destination as a folder although it does not exist yet; without
    // it, as in the next copy, a missing destination is taken as the new file's name.
    ShellCopyFiles(Path("keep.txt"), Path("copies/"));            // into a new folder
    EXPECT_TRUE(fs::exists(root_ / "copies/keep.txt"));
    ShellCopyFiles(Path("keep.txt"), Path("renamed.txt"));        // to a file name
    EXPECT_TRUE(fs::exists(root_ / "renamed.txt"));
    // A copy takes its source's mode; one that cannot be completed leaves the old target whole.
    ASSERT_EQ(::chmod(Path("keep.txt").c_str(), 0640), 0);
    // The old content differs from the "x" in "keep.txt", so the checks below can tell a kept
    // target from a replaced one.
    Write("renamed.txt", "old copy");
    // Lets each step of replacing a file fail once with a full disk. Every failure must raise and
    // leave the old content readable under the target's name.
    for (const FileOp op : kReplacementSteps) {
        FaultyFileSystem faulty;
        // Declared after faulty so that it is destroyed first, while the file system it refers to
        // still exists.
        ScopedFileSystem scope(faulty);
        faulty.FailNth(op, 1, ENOSPC);
        EXPECT_THROW(ShellCopyFiles(Path("keep.txt"), Path("renamed.txt")), Exception) << FileOpName(op);
        EXPECT_EQ(ReadFileBytes(Path("renamed.txt")), "old copy") << FileOpName(op);
    }
    // Succeeds after all those failures, so none of them left anything behind that blocks a later
    // copy.
    ShellCopyFiles(Path("keep.txt"), Path("renamed.txt"));
    EXPECT_EQ(ReadFileBytes(Path("renamed.txt")), "x");
    struct stat st {};
    ASSERT_EQ(::stat(Path("renamed.txt").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits for the
    // comparison.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ShellCopyFiles(Path("dir"), Path("copies"));                  // a folder into an existing folder
    EXPECT_TRUE(fs::exists(root_ / "copies/dir/x/y.txt"));
    // A folder copy replaces each file whole; a pipe is refused, not waited on.
    Write("dir/x/y.txt", "new");
    {
        // The inner block ends the simulated fault before the copy is tried again below.
        FaultyFileSystem faulty;
        ScopedFileSystem scope(faulty);
        faulty.FailNth(FileOp::Write, 1, ENOSPC);
        EXPECT_THROW(ShellCopyFiles(Path("dir"), Path("copies")), Exception);
    }
    EXPECT_EQ(ReadFileBytes(Path("copies/dir/x/y.txt")), "x");
    ShellCopyFiles(Path("dir"), Path("copies"));
    EXPECT_EQ(ReadFileBytes(Path("copies/dir/x/y.txt")), "new");
    // Opening a pipe for reading normally blocks until someone opens it for writing, so without
    // the refusal the test would hang here.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    EXPECT_THROW(ShellCopyFiles(Path("pipe"), Path("copies")), Exception);
    // A folder that cannot be made, a file having its name, fails the copy even when it is empty.
    fs::create_directories(root_ / "empty");
    EXPECT_THROW(ShellCopyFiles(Path("empty"), Path("renamed.txt")), Exception);
    EXPECT_EQ(ReadFileBytes(Path("renamed.txt")), "x");
    // A wildcard source makes the destination a folder even without a trailing "/", unlike the
    // copy of a single file to "renamed.txt".
    ShellCopyFiles(Path("*.txt"), Path("masked"));
    EXPECT_TRUE(fs::exists(root_ / "masked/keep.txt"));
    EXPECT_TRUE(fs::exists(root_ / "masked/renamed.txt"));
    EXPECT_THROW(ShellCopyFiles(Path("absent.txt"), Path("copies")), Exception);

    DeleteFilesSilently(Path("dir"));
    EXPECT_FALSE(fs::exists(root_ / "dir"));
    // This passes the real root folder, so the refusal has to come before anything is deleted.
    DeleteFilesSilently("/");  // refused
    EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
}

}  // namespace
}  // namespace qv
