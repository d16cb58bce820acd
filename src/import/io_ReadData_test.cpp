// Reading data files: the line readers, the splitting of delimited lines into quoted fields, the
// number forms of custodian files, and the assembly of records from a file written by the test,
// as the record interpreter receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_Idi.h"
#include "import/io_ParseSpecs.h"
#include "import/io_ReadData.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/io_Decl.h"

namespace qv::readdata_test {
namespace {

using Texts = std::vector<std::string>;

// Runs one line through TImpStrList and returns the fields held as the object of its entry, while
// the entry's own text must stay the raw line. An entry without such an object yields the text "no
// fields", so the caller's comparison fails instead of a null pointer being read.
Texts Fields(const std::string& line, std::int16_t method) {
    TImpStrList list;
    list.AddToImpStrList(line, method);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], line);
    const auto* fields = dynamic_cast<const TImpLineFields*>(list.Objects(0));
    return fields ? fields->Fields.ToVector() : Texts{"no fields"};
}

// The expected texts show the normal form of a field: every field of a delimited line comes back
// in double quotes, whichever quote the file used, and a double quote inside an unquoted field
// turns into "_", as ab"c gives "ab_c". An empty line has no fields at all, while two delimiters
// in a row give an empty quoted field. The fixed method and method 7 keep the line as one unquoted
// field.
TEST(ImpStrList, DelimitedLinesSplitIntoQuotedFieldsAndFixedLinesStayWhole) {
    enum : std::int16_t { kComma = 0, kTab = 1, kPipe = 4, kFixed = 6, kNone = 7 };
    const struct {
        const char* line;
        std::int16_t method;
        Texts fields;
    } cases[] = {
        // The delimiter followed by a single quote, never by a double one: single quotes quote.
        {"a|'b|c'|d", kPipe, {"\"a\"", "\"b|c\"", "\"d\""}},
        {"a|\"b|c\"|'d'", kPipe, {"\"a\"", "\"b|c\"", "\"'d'\""}},
        // A quote inside an unquoted field is no quote.
        {"ab\"c,d", kComma, {"\"ab_c\"", "\"d\""}},
        {"\"x,y\",,z", kComma, {"\"x,y\"", "\"\"", "\"z\""}},
        {"1\t\"two\"\t3", kTab, {"\"1\"", "\"two\"", "\"3\""}},
        {"", kComma, {}},
        {"  A 12,5 \"q\"", kFixed, {"  A 12,5 \"q\""}},
        {"a,b", kNone, {"a,b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Fields(c.line, c.method), c.fields);
    }
    // A field keeps at most 255 bytes and never half a character.
    const std::string longField = std::string(254, 'x') + "\xC3\xA9" + "yy";
    // The two bytes of the accented letter are bytes 255 and 256 of the field, so a cut at 255
    // would split it. The letter is dropped whole, leaving 254 bytes, and the field after the long
    // one is still read.
    EXPECT_EQ(Fields(longField + ",b", kComma), (Texts{"\"" + std::string(254, 'x') + "\"", "\"b\""}));
}

// Collects lines until the reader returns false. An empty line is pushed like any other, which is
// how an empty input (no lines) differs from an empty line in the middle of the input.
Texts AllLines(const std::string& bytes, bool embeddedLF) {
    std::istringstream in(bytes);
    Texts lines;
    std::string line;
    while (embeddedLF ? ReadLineWithEmbeddedLF(in, line) : ReadTextLine(in, line)) lines.push_back(line);
    return lines;
}

// Each input goes through both readers. In the first, the CR LF reader ends "a" at the pair and
// then drops the lone CR and LF outside quotes, so b, c and d join into "bcd". In the last, the
// line feed between x and y and the lone CR stand inside double quotes and are kept, where the
// plain reader breaks the line at both.
TEST(LineReaders, LinesEndAtCrLfOrCrLfAndEmbeddedLineFeedsStayInQuotes) {
    const struct {
        const char* bytes;
        Texts plain;     // CR, LF or CR LF
        Texts embedded;  // CR LF only
    } cases[] = {
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}, {"a", "bcd"}},
        {"a\n\nb\r\n", {"a", "", "b"}, {"ab"}},
        {"", {}, {}},
        {"\"x\ny\",z\r\nq\"\r\"", {"\"x", "y\",z", "q\"", "\""}, {"\"x\ny\",z", "q\"\r\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(AllLines(c.bytes, false), c.plain);
        EXPECT_EQ(AllLines(c.bytes, true), c.embedded);
    }
    // The line feed becomes quote, comma, quote, so one quoted field with two lines turns into two
    // quoted fields and the delimiter splitting needs no special case.
    EXPECT_EQ(SplitEmbeddedLineFeeds("\"x\ny\",z"), "\"x\",\"y\",z");
    EXPECT_EQ(RemoveSingleQuotes("O'Neil's,'a'"), "ONeils,a");
}

// Each packed byte holds two digits, except that the low half of the last one is the sign: 12 34
// 5D gives the digits 12345 and D for minus, so two decimals make -123.45. The halves C and F give
// a positive value. A value with no more digits than decimals gets no point, as 5D with two
// decimals shows. Of 22 bytes 20 are read, which is 40 halves: the filler read as 0, 38 ones and
// the sign half.
TEST(NumberForms, PackedDecimalsAndTruncated32nds) {
    const struct {
        std::string bytes;
        int decimals;
        std::string digits;
    } packed[] = {
        {"\x12\x34\x5D", 2, "-123.45"},
        {"\x12\x34\x5C", 2, "123.45"},
        {"\x12\x34\x5F", 0, "12345"},
        // An even length carries a filler half first; a byte 255 reads as 0.
        {"\x91\x23\x45\x6C", 3, "0123.456"},
        {"\xFF\x1D", 1, "-00.1"},
        {"\x5D", 2, "-5"},
        // At most 20 bytes are read.
        {std::string(22, '\x11'), 0, "0" + std::string(38, '1')},
    };
    for (const auto& c : packed) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(UnpackPackedDecimal(c.bytes, c.decimals), c.digits);
    }
    const struct {
        const char* text;
        const char* expanded;
    } prices[] = {{"101.03", "101.03125"}, {"101.25", "101.25"}, {" 99.28 ", "99.28125"}, {"1.06", "1.0625"},
                  {"7.09", "7.09375"},     {"7.12", "7.125"},    {"7.15", "7.15625"},   {"7.18", "7.1875"},
                  {"7.21", "7.21875"},     {"7.5", "7.5"},       {"7.031", "7.031"},    {"7.0x", "7.0x"},
                  {"703", "703"}};
    // Two decimals are completed when they are a 32nd cut after two digits: 3/32 is .09375, so
    // 7.09 becomes 7.09375, and 9/32 is .28125, so 99.28 becomes 99.28125. The text .25 is already
    // exact. One or three decimals, a letter among them or no separator leave the text as it is,
    // and outer blanks are removed.
    for (const auto& c : prices) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExpandTruncated32nds(c.text), c.expanded);
    }
    EXPECT_EQ(ExpandTruncated32nds("101,03", ','), "101,03125");
}

// ---------------------------------------------------------------------------------------------
// Files

// What the interpreter was given, record by record: the record's lines (without the file header).
struct Received {
    // Static, so the entries outlive a test and pile up over several reads in one test. SetUp
    // empties both lists, and a test that reads more than once clears what it compares again.
    static inline std::vector<Texts> records;
    static inline Texts values;  // the first field's text value
    // Copies the texts of the current record at the moment the interpreter is called, because the
    // engine's ImportLines are reused for the next record and are empty after the reading.
    static void Note(TparseList& l) {
        Texts lines;
        const TImpStrList& held = l.pBdi->ImportLines;
        // Starts at 1 because entry 0 of ImportLines is the place of the file header, not a line
        // of the record.
        for (int k = 1; k < held.Count(); ++k) lines.push_back(held[k]);
        records.push_back(lines);
        values.push_back(l.Spec(0).StrValue);
    }
};

// The parse list keeps the address of this table, so it has static storage and outlives each
// fixture.
const TRecordInterpreters kRecorder{nullptr, &Received::Note};

// Sets up an engine and a specification for record type 4 with a single text field, and lets each
// test change only the settings it is about. The tests run the real reading through
// ReadAndImportData and compare what reached the interpreter, the log lines and the count.
class Reading : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // The base set-up can skip or fail the test without leaving this function, so the engine
        // is built only when neither happened.
        if (IsSkipped() || HasFatalFailure()) return;
        TBDIParamRec params;
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
        engine_->CurRecType = 4;
        // The specification is built on a raw pointer to the engine, which sets the order of
        // creation here and of release in TearDown.
        spec_ = std::make_unique<TRecSpecs>(engine_.get(), &IdiKeyTableFor(4));
        spec_->ParseList->Interpreters = &kRecorder;
        // The symbol: the first field of the first record line.
        auto symbol = std::make_unique<TParseSpec>();
        symbol->ParseRecType = 4;
        symbol->FldId = 9;
        symbol->Decimal = kSpecText;
        // For fixed lines this is a character position counted from 1; for delimited lines it is
        // the number of the field, so a start of 2 reads "1" from "R,1".
        symbol->StartPos = 1;
        spec_->ParseList->Add(std::move(symbol));
        Received::records.clear();
        Received::values.clear();
    }
    // The specification goes before the engine it points to, and both go before the base fixture
    // releases what the engine was built with.
    void TearDown() override {
        spec_.reset();
        engine_.reset();
        FinOpsDb::TearDown();
    }
    TBDimp& Engine() { return *engine_; }
    TRecSpecs& Spec() { return *spec_; }
    // Sets the text, its position and its length in bytes and leaves the other members of the
    // header as they are. Settings such as KWline or HdrLinePos therefore survive a second call on
    // the same header.
    static void Keyword(HdrRec& header, const std::string& keyWord, int kwPos = 0) {
        header.KeyWord = keyWord;
        header.KWpos = kwPos;
        header.KWlen = static_cast<std::int32_t>(keyWord.size());
    }
    // The lines written with CR LF ends; the count of records read.
    int ReadFile(const Texts& lines, const std::string& name = "data.csv") {
        // Every line gets CR LF, the last one too, so the size of the file is the text plus two
        // bytes a line.
        std::string bytes;
        for (const auto& line : lines) bytes += line + "\r\n";
        file_.Filename = folder_.Path(name);
        test::PutFile(file_.Filename, bytes);
        return ReadPath();
    }
    int ReadPath() {
        // Starts at -1 so that an expected 0 proves the reading set the count and did not just
        // leave it alone.
        std::int32_t count = -1;
        Engine().ReadAndImportData(file_, Spec(), count);
        return count;
    }
    int LinesLogged(const std::string& text) const {
        // Compares whole log entries, so an entry with anything more in it does not count.
        // Fragments are looked for with Logged instead.
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    }
    // Builds the texts L1, L2 and so on with both ends included, so a line's text tells its number
    // in the file.
    static Texts Lines(int from, int to) {
        Texts lines;
        for (int n = from; n <= to; ++n) lines.push_back("L" + std::to_string(n));
        return lines;
    }

    // Kept between the reads of one test. The reading writes DataDate into it, so a test that
    // reads again has to reset what the next case must not inherit.
    TFileNameObj file_;

private:
    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TRecSpecs> spec_;
};
INSTANTIATE_TEST_SUITE_P(SQLite, Reading, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// Seven lines at three a record give two full records and a third with L7 alone, imported once the
// input has ended; six lines leave nothing over. The log prefix "L#" marks the line imported that
// way, and the cases without such a line must not show it.
TEST_P(Reading, RecordsOfAFixedLineCountAndTheShortLastOneAtTheEndWithEachLineTakenOnce) {
    Engine().DELIMIT_METHOD = 6;
    const struct {
        int lines, recordLines;
        std::vector<Texts> records;
        const char* lastAlone;  // the record imported after the last line, as logged
    } cases[] = {
        {7, 3, {Lines(1, 3), Lines(4, 6), {"L7"}}, "L#7=L7"},
        {6, 3, {Lines(1, 3), Lines(4, 6)}, nullptr},
        {2, 1, {{"L1"}, {"L2"}}, "L#2=L2"},
        {1, 1, {{"L1"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The cases share one fixture, so the records and the log of the case before would
        // otherwise be counted again.
        Received::records.clear();
        log.clear();
        Spec().RECORD_LINES = c.recordLines;
        EXPECT_EQ(ReadFile(Lines(1, c.lines)), static_cast<int>(c.records.size()));
        EXPECT_EQ(Received::records, c.records);
        const std::string n = std::to_string(c.records.size());
        EXPECT_EQ(LinesLogged("Records Read=" + n + " Skipped=0 Suppressed=0"), 1);
        EXPECT_EQ(LinesLogged("Net Imported Records=" + n), 1);
        EXPECT_EQ(Logged("L#"), c.lastAlone != nullptr);
        if (c.lastAlone) {
            EXPECT_EQ(LinesLogged(c.lastAlone), 1);
        }
    }
    EXPECT_EQ(LinesLogged("DELIMIT_METHOD=FIXED"), 1);
    // The engine must hold no lines after a reading, or the next file would start with lines of
    // this one.
    EXPECT_EQ(Engine().ImportLines.Count(), 0);
}

// The tag is found inside a longer line. Reading ends there, so L1 and L2 go in as a record short
// of its three lines, the tag line is logged but is no part of it, and L4 does not even reach the
// log.
TEST_P(Reading, TheImportTagEndsTheFileAndTheRecordSoFarIsImported) {
    Engine().DELIMIT_METHOD = 6;
    Spec().RECORD_LINES = 3;
    EXPECT_EQ(ReadFile({"L1", "L2", "x Imported_By_Quorvel! x", "L4", "L5"}), 1);
    EXPECT_EQ(Received::records, (std::vector<Texts>{{"L1", "L2"}}));
    EXPECT_EQ(LinesLogged("L#3=x Imported_By_Quorvel! x"), 1);
    EXPECT_FALSE(Logged("#4="));
}

TEST_P(Reading, TheLastLineJoinsTheOpenRecordOnlyAsData) {
    Engine().DELIMIT_METHOD = 6;
    const struct {
        int linesToSkip, recordLines;
        Texts lines;
        std::vector<Texts> records;
    } cases[] = {
        // A file of nothing but its title line: the title is skipped, not imported.
        {1, 1, {"Title"}, {}},
        {1, 1, {"Title", "L2"}, {{"L2"}}},
        {2, 3, {"Title", "Sub", "L3"}, {{"L3"}}},
        // The import tag on the last line ends the data and is no line of the record.
        {0, 3, {"L1", "L2", "Imported_By_Quorvel!"}, {{"L1", "L2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        Received::records.clear();
        // Without a keyword text, this member of the start keyword is the number of lines to skip
        // before the data. Each case sets it because the value stays in the specification.
        Spec().START_KEYWORD.HdrIdPos = c.linesToSkip;
        Spec().RECORD_LINES = c.recordLines;
        EXPECT_EQ(ReadFile(c.lines), static_cast<int>(c.records.size()));
        EXPECT_EQ(Received::records, c.records);
    }
}

TEST_P(Reading, AStartKeywordAndAFileHeaderNotFoundInTheirLinesStopTheReading) {
    Engine().DELIMIT_METHOD = 6;
    Keyword(Spec().START_KEYWORD, "BEGIN");
    Keyword(Spec().FILE_HEADER, "HDR", 1);
    Spec().FILE_HEADER.HdrLinePos = 5;
    EXPECT_EQ(ReadFile(Lines(1, 8)), 0);
    EXPECT_TRUE(Received::records.empty());
    EXPECT_EQ(LinesLogged("#6=L6"), 1);
    EXPECT_FALSE(Logged("#7="));
    EXPECT_EQ(LinesLogged("Records Read=0 Skipped=0 Suppressed=0"), 1);
}

TEST_P(Reading, RecordIdLinesStartRecordsSkipKeywordsDropThemAndTheLastRecordNeedsNoTrailer) {
    Engine().DELIMIT_METHOD = 0;
    Keyword(Spec().FILE_HEADER, "H", 1);
    Keyword(Spec().RECORD_ID, "R", 1);
    Keyword(Spec().SKIP_ID, "X", 1);
    Spec().SKIP_ID.KWline = 2;
    Spec().RECORD_LINES = 5;
    Spec().ParseList->Spec(0).StartPos = 2;
    EXPECT_EQ(ReadFile({"H,head", "R,1", "D,a", "R,9", "X,skip", "R,2", "D,b", "D,c"}), 2);
    EXPECT_EQ(Received::records, (std::vector<Texts>{{"R,1", "D,a"}, {"R,2", "D,b", "D,c"}}));
    EXPECT_EQ(Received::values, (Texts{"1", "2"}));
    // The log names the line being read when the dropped record was closed, which is the first
    // line of the following record, not a line of the dropped one.
    EXPECT_EQ(LinesLogged("Skipped #6=R,2"), 1);
    EXPECT_EQ(LinesLogged("Records Read=2 Skipped=1 Suppressed=0"), 1);
    EXPECT_EQ(LinesLogged("Net Imported Records=1"), 1);
}

// With one line a record the keyword lines are records too, so six lines must give exactly six
// values. A record left in place after the section's end would show up as a second "END" in front
// of the second "BEGIN".
TEST_P(Reading, ARecordImportedAtTheEndOfASectionIsNotTakenAgainByTheNext) {
    Engine().DELIMIT_METHOD = 6;
    Keyword(Spec().START_KEYWORD, "BEGIN");
    Keyword(Spec().END_KEYWORD, "END");
    EXPECT_EQ(ReadFile({"BEGIN", "r1", "END", "BEGIN", "r2", "END"}), 6);
    EXPECT_EQ(Received::values, (Texts{"BEGIN", "r1", "END", "BEGIN", "r2", "END"}));

    // A record skipped at a section's end leaves the next section's first record alone.
    Received::values.clear();
    log.clear();
    Keyword(Spec().SKIP_ID, "END", 1);
    Spec().SKIP_ID.KWline = 1;
    EXPECT_EQ(ReadFile({"BEGIN", "r1", "END", "BEGIN", "r2", "END"}), 4);
    EXPECT_EQ(Received::values, (Texts{"BEGIN", "r1", "BEGIN", "r2"}));
    EXPECT_EQ(LinesLogged("Records Read=4 Skipped=2 Suppressed=0"), 1);
}

TEST_P(Reading, TheDataDateComesFromTheFileNameOrTheFileHeader) {
    Engine().DELIMIT_METHOD = 6;
    Spec().FILE_SPECS = "POSMMDDYY.CSV";
    EXPECT_EQ(ReadFile({"L1"}, "POS123124.CSV"), 1);
    EXPECT_EQ(file_.DataDate, EncodeDate(2024, 12, 31));
    EXPECT_EQ(Engine().ReconcileDate, EncodeDate(2024, 12, 31));
    // The size is 4 because the file holds "L1" and CR LF.
    EXPECT_TRUE(Logged(" Importing " + file_.Filename + " FileDate=12/31/2024 Size=4"));

    // A header's date replaces it; the header line is the record's line 0.
    Spec().FILE_SPECS.clear();
    Spec().START_KEYWORD.HdrIdPos = 1;  // the header line is no record
    Keyword(Spec().FILE_HEADER, "HDR", 1);
    // The date starts at character 5 of "HDR 01/15/2025", after the keyword and one blank.
    Spec().FILE_HEADER.HdrIdPos = 5;
    Engine().DATE_FORMAT = "MM/DD/YYYY";
    // Captures nothing and writes to the static list instead. The table is local to this test, so
    // the parse list may use its address only for the reads below.
    const TRecordInterpreters headerSeen{nullptr, [](TparseList& l) { Received::values.push_back(l.pBdi->ImportLines[0]); }};
    Spec().ParseList->Interpreters = &headerSeen;
    Received::values.clear();
    // Once the records have begun, a header-like line is a record line.
    EXPECT_EQ(ReadFile({"HDR 01/15/2025", "L2", "HDR 02/20/2025"}, "POS123124.CSV"), 2);
    EXPECT_EQ(file_.DataDate, EncodeDate(2025, 1, 15));
    EXPECT_EQ(Received::values, (Texts{"HDR 01/15/2025", "HDR 01/15/2025"}));
}

// The name POSITION.CSV holds no digits where the pattern expects the date, so the name of the
// archive the file came from is tried with the same pattern.
TEST_P(Reading, WithoutADateInItsNameTheDataDateIsTheArchivesOrTheFileTime) {
    Engine().DELIMIT_METHOD = 6;
    Spec().FILE_SPECS = "POSMMDDYY.CSV";
    file_.ParentFilename = folder_.Path("POS123124.ZIP");
    EXPECT_EQ(ReadFile({"L1"}, "POSITION.CSV"), 1);
    EXPECT_EQ(file_.DataDate, EncodeDate(2024, 12, 31));

    // No date format at all: the file's last-write time.
    Spec().FILE_SPECS = "*.CSV";
    // Both sources of a date format have to be without one, or the digits in the file name used
    // below would be taken as its date.
    Engine().DATE_IN_FILENAME.clear();
    file_.ParentFilename.clear();
    // Removes the date the first read stored, so the date checked at the end has to come from the
    // file time.
    file_.DataDate = 0;
    file_.Filename = folder_.Path("POS123124.CSV");
    test::PutFile(file_.Filename, "L1\r\n");
    // Noon UTC is that day in every zone the tests run in.
    const auto noonUtc = std::chrono::sys_days{std::chrono::year{2020} / 6 / 15} + std::chrono::hours{12};
    // Must follow the writing of the file, which sets the time anew. For the same reason the test
    // calls ReadPath below and not ReadFile, which would write the file again.
    std::filesystem::last_write_time(file_.Filename, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{noonUtc}));
    EXPECT_EQ(ReadPath(), 1);
    EXPECT_EQ(Engine().ReconcileDate, EncodeDate(2020, 6, 15));
}

// For an expanded file the name is joined to the expansion folder, and the full path ends up in
// ImpFilePath. The file's last line has no line end and still counts as a record.
TEST_P(Reading, AnExpandedFileIsReadFromTheExpansionFolderAndAMissingOneReadsNothing) {
    Engine().DELIMIT_METHOD = 6;
    std::filesystem::create_directories(folder_.Path("Expand"));
    test::PutFile(folder_.Path("Expand/pos.csv"), "L1\nL2");
    Engine().ExpandSubDir = folder_.Path("Expand/");
    file_.Filename = "pos.csv";
    file_.Expanded = true;
    EXPECT_EQ(ReadPath(), 2);
    EXPECT_EQ(Engine().ImpFilePath, folder_.Path("Expand/pos.csv"));

    log.clear();
    file_.Filename = folder_.Path("missing.csv");
    // Without this reset the missing file would be looked for below the expansion folder. A
    // missing file raises nothing: the count is 0 and the totals are logged.
    file_.Expanded = false;
    EXPECT_EQ(ReadPath(), 0);
    EXPECT_FALSE(Logged("#1="));
    EXPECT_EQ(LinesLogged("Records Read=0 Skipped=0 Suppressed=0"), 1);
    EXPECT_EQ(LinesLogged("Net Imported Records=0"), 1);
}

// The byte E9 of code page 1252 arrives as the two UTF-8 bytes C3 A9, in the log as well as in the
// field. The single quote of O'Neil is gone before the fields are split, so it cannot open a
// quoted field.
TEST_P(Reading, CodePage1252TextsAndEmbeddedLineFeedsOfACrLfFile) {
    Engine().DELIMIT_METHOD = 0;
    EXPECT_EQ(ReadFile({"Caf\xE9,1", "O'Neil,2"}), 2);
    EXPECT_EQ(LinesLogged("#1=Caf\xC3\xA9,1"), 1);
    EXPECT_EQ(Received::values, (Texts{"Caf\xC3\xA9", "ONeil"}));

    Received::records.clear();
    Engine().FIXUP_EMBEDDED_LF = true;
    file_.Filename = folder_.Path("lf.csv");
    test::PutFile(file_.Filename, "\"a\nb\",c\r\nd\ne,f\r\n");
    EXPECT_EQ(ReadPath(), 2);
    // The quoted line feed splits the first field into two, while the one outside quotes is
    // dropped and joins d and e.
    EXPECT_EQ(Received::records, (std::vector<Texts>{{"\"a\",\"b\",c"}, {"de,f"}}));
}

// Characters 6 to 8 of a "FUND" line are looked up in the [Funds] section of the specification
// file. XYZ has no entry, so L2 is passed over; ABC translates to Growth, without the note in
// braces, and that matches the start keyword. The fund line itself is no record, but the group
// header line is both kept as a header and read as a record. StrVal keeps the untranslated ABC.
TEST_P(Reading, AnIfHeaderNamesTheFundThatStartsTheRecordsAndGroupHeadersAreKept) {
    Engine().DELIMIT_METHOD = 6;
    Engine().BDIparams.BDIfspec = folder_.Path("Feed.idi");
    test::PutFile(Engine().BDIparams.BDIfspec, "[Funds]\r\nABC=Growth {the growth fund}\r\n");
    HdrRec& ifHeader = Spec().IF_HEADER;
    Keyword(ifHeader, "FUND", 1);
    ifHeader.HdrIdPos = 6;
    ifHeader.HdrIdLen = 3;
    ifHeader.XlateLbl = "FUNDS";
    Keyword(Spec().START_KEYWORD, "Growth");
    Keyword(Spec().GROUP_HEADER, "GRP", 1);
    EXPECT_EQ(ReadFile({"FUND XYZ", "L2", "FUND ABC", "GRP 7", "L5"}), 2);
    EXPECT_EQ(Received::values, (Texts{"GRP", "L5"}));
    EXPECT_EQ(Engine().FundIDClass, "Growth");
    EXPECT_EQ(ifHeader.StrVal, "ABC");
    EXPECT_EQ(Engine().IfHeader.ToVector(), Texts{"FUND ABC"});
    EXPECT_EQ(Engine().GroupHeader.ToVector(), Texts{"GRP 7"});
}

TEST_P(Reading, OtherDataFiltersSkipRecordsAndExceptionTextsVetoAKeyword) {
    Engine().DELIMIT_METHOD = 6;
    TDataFilter filter("", "", "", "keep");
    Engine().BDIparams.DataFilters = &filter;
    Spec().ParseList->Spec(0).StartPos = 6;
    EXPECT_EQ(ReadFile({"keep 1", "drop 2", "keep 3"}), 2);
    EXPECT_EQ(Received::values, (Texts{"1", "3"}));
    // As with skip keywords, the line logged is the one being read when the dropped record was
    // closed: "drop 2" is skipped, "keep 3" is named.
    EXPECT_EQ(LinesLogged("Skipped #3=keep 3"), 1);
    EXPECT_EQ(LinesLogged("Records Read=2 Skipped=1 Suppressed=0"), 1);

    // A record id with exceptions: "R" at position 1, unless "RX" or "RZ" stand there.
    Engine().BDIparams.DataFilters = nullptr;
    Received::records.clear();
    Keyword(Spec().RECORD_ID, "R", 1);
    // The bar separates the alternatives. RX2 and RZ4 begin with R but match an exception, so they
    // continue the open record, and XR5 does too because its R is not at position 1.
    Spec().RECORD_ID.ExceptStr = "RX|RZ";
    Spec().RECORD_ID.ExceptPos = 1;
    Spec().RECORD_LINES = 3;
    EXPECT_EQ(ReadFile({"R1", "RX2", "R3", "RZ4", "XR5"}), 2);
    EXPECT_EQ(Received::records, (std::vector<Texts>{{"R1", "RX2"}, {"R3", "RZ4", "XR5"}}));
}

TEST_P(Reading, SuppressedRecordsAreCountedOnceEach) {
    // The interpretation's count runs over the whole file; each record adds only what it suppressed.
    Engine().DELIMIT_METHOD = 6;
    // Counts on in the list's own total, so after the four records it stands at 1, 1, 2 and 2.
    // Adding the total for each record would report 6 suppressed; adding the increase gives 2.
    const TRecordInterpreters suppressing{nullptr, [](TparseList& l) {
                                              if (l.Spec(0).StrValue == "S") ++l.SuppressedCt;
                                          }};
    Spec().ParseList->Interpreters = &suppressing;
    EXPECT_EQ(ReadFile({"S", "a", "S", "b"}), 4);
    EXPECT_EQ(LinesLogged("Records Read=4 Skipped=0 Suppressed=2"), 1);
    EXPECT_EQ(LinesLogged("Net Imported Records=2"), 1);
}

// The file has no line ends; the first character of each piece tells its length, five for A and
// three for B, so A1234B12 is cut into A1234 and B12. The letter Z has no length, so the second
// file cannot be cut at all.
TEST_P(Reading, AFileThatCannotBeConvertedRaisesAfterItsLogLineAndLeavesNoLinesHeld) {
    Engine().DELIMIT_METHOD = 6;
    Engine().LINE_LENGTHS = std::make_unique<TLineLengths>();
    Engine().LINE_LENGTHS->AddToList("\"A\"=5");
    Engine().LINE_LENGTHS->AddToList("\"B\"=3");
    file_.Filename = folder_.Path("rj.dat");
    test::PutFile(file_.Filename, "A1234B12");
    EXPECT_EQ(ReadPath(), 2);
    EXPECT_EQ(Received::values, (Texts{"A1234", "B12"}));

    test::PutFile(file_.Filename, "A1234Z99");
    log.clear();
    // Starts at -1 so that the 0 checked after the exception proves the count was set before the
    // failure.
    std::int32_t count = -1;
    try {
        Engine().ReadAndImportData(file_, Spec(), count);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Record type unrecognized: Z");
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LinesLogged("Exception: ReadAndImportData"), 1);
    // The exception leaves before the totals are logged, yet the held lines must be gone, as the
    // engine can be used for another file.
    EXPECT_FALSE(Logged("Records Read="));
    EXPECT_EQ(Engine().ImportLines.Count(), 0);
}

}  // namespace
}  // namespace qv::readdata_test
