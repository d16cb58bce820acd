// The values of a record's fields: texts cut from delimited fields or fixed columns, the sub-field
// specs, implied decimals, packed and overpunched numbers, dates, and the cached account look-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "finops/testsupport/FinOpsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncodings.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/io_Decl.h"

namespace qv::fieldvalues_test {
namespace {

// SetLines treats a method below kFixed as delimited, so the numeric order of these three counts
// as well as their values.
constexpr std::int16_t kComma = 0;
constexpr std::int16_t kPipe = 4;
constexpr std::int16_t kFixed = 6;
// The first argument of Insert in the account look-up test, each paired there with the columns of
// the matching prefix: ASA_, CDT_ and ADT_.
constexpr int kASA = 9, kCDT = 1, kADT = 3;

// What the record's interpreter saw of each spec.
struct Seen {
    std::string text;
    double number;
    TDateTime date;
};
// The store is static because Note is a static function with no fixture at hand to write to. It
// therefore outlives a test: NewSpec empties it, and a test that calls ImportOne again on the same
// specs must clear it first, or the count of one record fails.
struct Interpreted {
    static inline std::vector<std::vector<Seen>> records;
    // Copies the values out while the interpreter runs, in list order, so index i of a noted
    // record belongs to the i-th spec given to Add.
    static void Note(TparseList& list) {
        std::vector<Seen> record;
        for (int i = 0; i < list.Count(); ++i)
            record.push_back({list.Spec(i).StrValue, list.Spec(i).NumValue, list.Spec(i).DateValue});
        records.push_back(record);
    }
};
// Note sits in the second slot and the first stays null. NewSpec stores the address of this
// object, which is why it lives at namespace scope and not in a function.
const TRecordInterpreters kNoting{nullptr, Interpreted::Note};

// Tests of a whole record call NewSpec, then Add once per field, then SetLines, then ImportOne,
// which runs the import and hands back what the interpreter noted. NewSpec must come first, since
// Add and SetLines reach through spec_. Tests of a single extraction skip all this and call the
// engine directly. spec_ is private, so the test bodies work on it through the helpers here.
class Values : public test::FinOpsDb {
protected:
    void SetUp() override {
        FinOpsDb::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before callback_ is used. engine_ then stays null, which the resets in
        // TearDown accept.
        if (IsSkipped() || HasFatalFailure()) return;
        TBDIParamRec params;
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
    }
    void TearDown() override {
        // The record spec was built with a raw pointer to the engine, and the engine with one to
        // callback_, so they are destroyed in the reverse order of their making, ahead of the base
        // fixture.
        spec_.reset();
        engine_.reset();
        FinOpsDb::TearDown();
    }
    TBDimp& Engine() { return *engine_; }

    // A transaction record spec whose interpreter notes the values.
    TRecSpecs& NewSpec() {
        // Replaces and destroys an earlier spec, so a reference returned by Add must not be used
        // after the next NewSpec. The record type 4 here, in CurRecType and in Add's ParseRecType
        // has to stay the same number.
        spec_ = std::make_unique<TRecSpecs>(engine_.get(), FieldNameListFor(4));
        spec_->ParseList->Interpreters = &kNoting;
        Interpreted::records.clear();
        Engine().CurRecType = 4;
        return *spec_;
    }
    // In a fixed layout start is a column counted from 1 and length a number of bytes; in a
    // delimited one start is the field number and length the most bytes kept, 0 for no cut. A
    // decimal of 0 or more reads a number with that many implied decimals, -2 reads text, -6 text
    // with its trailing blanks, -1 and -5 dates. Lines from 1 up are the record's own; 0 and the
    // negative ones pick the headers, the trailer or a line found by condition.
    TParseSpec& Add(int line, int start, int length, int decimal, const std::string& misc = {}) {
        auto spec = std::make_unique<TParseSpec>();
        spec->ParseRecType = 4;
        // Ids run from 1 in the order of adding, because the count is taken before the spec joins
        // the list.
        spec->FldId = static_cast<std::int16_t>(spec_->ParseList->Count() + 1);
        spec->RecLineNumber = static_cast<std::int16_t>(line);
        spec->StartPos = start;
        spec->FldLength = length;
        spec->Decimal = decimal;
        spec->MiscSpecs = spec->OrigMiscSpec = misc;
        // Taken before the move, which leaves the pointer empty. The object itself stays where it
        // is, so the caller can go on changing the spec between imports, as the date test does.
        TParseSpec& added = *spec;
        spec_->ParseList->Add(std::move(spec));
        return added;
    }
    // Item 0 the file header, then the record's lines, held as the reader holds them.
    void SetLines(const std::vector<std::string>& lines, std::int16_t method) {
        // The method is stored in the engine, mirrored in IsDelimited and passed along with the
        // lines; all three must agree for one record.
        Engine().DELIMIT_METHOD = method;
        spec_->ParseList->IsDelimited = method < kFixed;
        Engine().ImportLines.ClearList();
        for (const auto& line : lines) Engine().ImportLines.AddToImpStrList(line, method);
    }
    // Unlike ImportOne this expects no noted record, as needed when the interpreter throws before
    // anything is noted.
    void ImportRecordOf(const std::string& lastLine) { Engine().ImportData1(*spec_, lastLine); }
    void ImportFile(TFileNameObj& file, std::int32_t& count) { Engine().ReadAndImportData(file, *spec_, count); }
    // The values the interpreter saw of the one record imported.
    std::vector<Seen> ImportOne(const std::string& lastLine) {
        // The last line read is passed beside the stored lines; a trailer field takes its text
        // from it, provided it carries TRAILER_TAG.
        Engine().ImportData1(*spec_, lastLine);
        EXPECT_EQ(Interpreted::records.size(), 1u);
        // An empty result stands in after a failed count, since back() on an empty vector is
        // undefined. Callers then stop at their own size assertion.
        return Interpreted::records.empty() ? std::vector<Seen>{} : Interpreted::records.back();
    }

    // Puts the double quotes back around each field, the form in which a ready-made field list
    // reaches ExtractDelimitedData; the expected texts are without them.
    static StringList Quoted(const std::vector<std::string>& fields) {
        StringList list;
        for (const auto& f : fields) list.Add('"' + f + '"');
        return list;
    }

private:
    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TRecSpecs> spec_;
};
// One backend is enough for tests about parsing. The derived Lookups suite is not covered by this
// line and needs its own instantiation.
INSTANTIATE_TEST_SUITE_P(SQLite, Values, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// ---------------------------------------------------------------------------------------------
// Delimited fields

TEST_P(Values, DelimitedFieldsReadTheirTextAndNumber) {
    // The line argument below is empty, so the values can come from this list alone. Field numbers
    // count from 1.
    const StringList fields = Quoted({"ACCT-1", "12345", "1,234.5", "(12.50)", "$7", "abc", "", "123.45-", "-"});
    const struct {
        int fieldNo, decimals, maxChars;
        const char* misc;
        const char* text;
        double number;
    } cases[] = {
        {1, -2, 0, "", "ACCT-1", 0},
        {1, -2, 4, "", "ACCT", 0},             // the field length cuts the text
        {2, 2, 0, "", "12345", 123.45},         // implied decimals
        {2, 0, 0, "", "12345", 12345},
        {3, 2, 0, "", "1,234.5", 1234.5},       // a separator present: no decimals implied
        {4, 2, 0, "", "(12.50)", -12.5},        // brackets are negative
        {5, 0, 0, "", "$7", 7},
        {6, 0, 0, "", "abc", 0},                // no number
        {7, 2, 0, "", "", 0},
        {8, 2, 0, "", "123.45-", -123.45},      // a trailing sign
        {9, 0, 0, "", "-", 0},
        {10, 0, 0, "", "", 0},                  // past the last field
        {0, -2, 0, "", "", 0},                  // no field number
        {1, -2, 0, "@=-", "1", 0},              // the sub-field spec applies
    };
    for (const auto& c : cases) {
        // Starting values that no case expects, so a field that is missing, blank or plain text
        // must have both outputs overwritten, the number with 0 and the text with an empty string
        // where there is none.
        double number = -1;
        std::string text = "old";
        Engine().ExtractDelimitedData("", &fields, number, 255, text, c.misc, kComma, c.decimals, c.maxChars,
                                      c.fieldNo);
        EXPECT_EQ(text, c.text) << "field " << c.fieldNo << " " << c.misc;
        EXPECT_DOUBLE_EQ(number, c.number) << "field " << c.fieldNo;
    }
}

TEST_P(Values, ALineIsSplitByItsMethodAndFixedLayoutsHaveNoFields) {
    // With no field list the line is split on the call itself. Quotes protect a delimiter, so
    // 'b|c' is one field and d is the third; a stray double quote inside an unquoted field comes
    // back as an underscore. Implied decimals pad short numbers: 5 with two gives 0.05, -5 with
    // three gives -0.005.
    const struct {
        const char* line;
        std::int16_t method;
        int fieldNo, decimals;
        const char* text;
        double number;
    } cases[] = {
        {"a|'b|c'|d", kPipe, 2, -2, "b|c", 0},
        {"a|'b|c'|d", kPipe, 3, -2, "d", 0},
        {"ab\"c,d", kComma, 1, -2, "ab_c", 0},
        {"x,\"1,234.5\"", kComma, 2, 2, "1,234.5", 1234.5},
        {"x,5", kComma, 2, 2, "5", 0.05},  // fewer digits than decimals
        {"x,-5", kComma, 2, 3, "-5", -0.005},
        {"x,5", kFixed, 2, 0, "", 0},
    };
    for (const auto& c : cases) {
        double number = -1;
        std::string text = "old";
        Engine().ExtractDelimitedData(c.line, nullptr, number, 255, text, "", c.method, c.decimals, 0, c.fieldNo);
        EXPECT_EQ(text, c.text) << c.line << " field " << c.fieldNo;
        EXPECT_DOUBLE_EQ(number, c.number) << c.line << " field " << c.fieldNo;
    }
}

TEST_P(Values, ACp1252FieldIsReadAsUtf8AndUtf8StaysWhole) {
    StringList fields;
    fields.Add("\"Caf\xE9\"");           // cp1252 e-acute
    fields.Add("\"Caf\xC3\xA9 noir\"");  // UTF-8
    double number = 0;
    std::string text;
    // Both encodings sit in one list, so the choice is made field by field: a lone E9 byte is not
    // valid UTF-8 and is converted, while C3 A9 is already a character and is left alone.
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kComma, -2, 0, 1);
    EXPECT_EQ(text, "Caf\xC3\xA9");
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kComma, -2, 0, 2);
    EXPECT_EQ(text, "Caf\xC3\xA9 noir");
    // A cut never ends inside a character.
    Engine().ExtractDelimitedData("", &fields, number, 255, text, "", kComma, -2, 4, 2);
    // Four bytes would keep C3 without its A9, so the half character is dropped and three bytes
    // remain.
    EXPECT_EQ(text, "Caf");
}

// Lengths and sub-field positions count the bytes of the line: a cp1252 character is one of them.
TEST_P(Values, CutsCountTheLinesBytesAndGiveUtf8) {
    // In the first row A is byte 7 of the cp1252 line but would be byte 8 after conversion, so
    // SUBSTR=7,3 gives ABC only if the cut comes before the conversion. In the third row a length
    // of 3 yields five bytes of UTF-8. A null text means the exact result is left open and just
    // its validity is checked.
    const struct {
        const char* bytes;
        int length;
        const char* misc;
        const char* text;
    } cases[] = {
        {"\xE9tude ABC", 9, "@=SUBSTR=7,3", "ABC"},
        {"\xE9tude ABC", 9, "<=5", "\xC3\xA9tude"},
        {"\xE9t\xE9 ABC", 3, "", "\xC3\xA9t\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9 ABC", 9, "@=SUBSTR=2,3", nullptr},  // a UTF-8 character cut: still UTF-8
        {"\xC3\xA9t\xC3\xA9 ABC", 9, ">=2", nullptr},
    };
    for (const auto& c : cases) {
        StringList fields;
        fields.Add(std::string("\"") + c.bytes + "\"");
        double number = 0;
        std::string delimited, fixed;
        Engine().ExtractDelimitedData("", &fields, number, 255, delimited, c.misc, kComma, -2, c.length, 1);
        Engine().ExtractFixedData(c.bytes, 1, number, fixed, c.misc, false, -6, c.length);
        // The delimited and the fixed path get the same bytes, spec and length and must agree on
        // the text.
        for (const std::string& text : {delimited, fixed}) {
            EXPECT_TRUE(IsValidUtf8(text)) << c.bytes << " " << c.misc;
            if (c.text != nullptr) {
                EXPECT_EQ(text, c.text) << c.bytes << " " << c.misc;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Sub-field specs

TEST_P(Values, SubFieldSpecsCutTheValueInTheirOrder) {
    // "@=" keeps what follows a marker, ";=" what precedes one, ">=" starts at a position and "<="
    // limits the length. They differ when nothing matches: an absent "@=" marker gives an empty
    // text, an absent ";=" character leaves the value whole. Order counts: ">=2 <=3" turns ABCDEF
    // into BCDEF and then BCD, whereas cutting to three first would leave BC.
    const struct {
        const char* value;
        const char* misc;
        const char* result;
    } cases[] = {
        {"a-b-c-d", "@=\"-\"x1", "c"},        // the item after the n-th one
        {"a-b-c-d", "@=\"-\"x2", "d"},
        {"a-b-c-d", "@=\"-\"x3", "a-b-c-d"},  // not that many items
        {"Acct: 123 ", "@=\"Acct:\"", "123"},
        {"Acct: 123", "@=Name", ""},          // marker absent
        {"ABCDEFGH", "@=SUBSTR=3,4", "CDEF"},
        {"AB", "@=substr=3,4", ""},
        {"12 34", ";=\"\"", "12"},            // an empty argument: the first word
        {"1234", ";=\"\"", ""},
        {"12/34", ";=/", "12"},
        {"12/34", ";=-", "12/34"},
        {"ABCDEF", ">=3", "CDEF"},
        {"ABCDEF", "<=2", "AB"},
        {"ABCDEF", ">=2 <=3", "BCD"},
        {"ABCDEF", ">=9", ""},
        {"ABCDEF", "", "ABCDEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Engine().ApplySubFieldSpec(c.value, c.misc), c.result) << c.value << " " << c.misc;
    // The result is capped at 255 bytes even when no spec is given.
    EXPECT_EQ(Engine().ApplySubFieldSpec(std::string(300, 'x'), "").size(), 255u);
}


// ---------------------------------------------------------------------------------------------
// Fixed columns

TEST_P(Values, FixedColumnsReadTheirTextAndNumber) {
    // A packed field holds two digits a byte with the sign in the last half byte: 12 34 5D is
    // 12345 with D for minus, and two decimals make -123.45. XDEC restores 32nds cut to two
    // decimals: .03 stands for 1/32 and becomes .03125, while .25 is exactly 8/32 and stays. The
    // lines are C strings, so a packed row cannot contain a zero byte.
    const struct {
        const char* line;
        int start, length, decimals;
        bool packed, pershing;
        const char* misc;
        const char* text;
        double number;
    } cases[] = {
        {"AB 12345 X", 4, 5, 2, false, false, "", "12345", 123.45},
        {"  123.45-", 1, 9, 2, false, false, "", "123.45-", -123.45},  // a trailing sign
        {"00012345+", 1, 9, 2, false, false, "", "00012345+", 123.45},
        {"     5", 1, 6, 2, false, false, "", "5", 0.05},
        {"1,234.50", 1, 8, 2, false, false, "", "1,234.50", 1234.5},
        {"12B", 1, 3, 0, false, true, "", "12B", 122},                  // overpunched
        {"12K", 1, 3, 0, false, true, "", "12K", 122},                  // no sign from J to R
        {"101.03", 1, 6, 2, false, false, "XDEC", "101.03", 101.03125},
        {"101.25", 1, 6, 2, false, false, "XDEC", "101.25", 101.25},
        {"\x12\x34\x5D", 1, 3, 2, true, false, "", "-123.45", -123.45},  // packed bytes
        {"\x20\x10\x0C", 1, 3, 0, true, false, "", "20100", 20100},      // a blank byte is a digit pair
        {"ABC DEF", 5, 0, -2, false, false, "", "DEF", 0},              // no length: up to a blank
        {"ABC DEF", 1, 0, -2, false, false, "", "ABC", 0},
        {"AB  ", 1, 4, -6, false, false, "", "AB  ", 0},                // P keeps its blanks
        {"AB  ", 1, 4, -2, false, false, "", "AB", 0},
        {"'O''Neil'", 1, 9, -2, false, false, "", "O'Neil", 0},
        {"Caf\xE9", 1, 4, -2, false, false, "", "Caf\xC3\xA9", 0},         // code page 1252
        {"\xC3\xA9t\xC3\xA9", 1, 4, -2, false, false, "", "\xC3\xA9t", 0},  // a UTF-8 character cut
        {"ABC", 4, 2, -2, false, false, "", "", 0},                     // past the line's end
        {"ABC", 0, 2, -2, false, false, "", "", 0},
        {"ID:77 x", 1, 7, 0, false, false, "@=\"ID:\" ;=\" \"", "77", 77},
    };
    for (const auto& c : cases) {
        // The flag stays set on the engine from one case to the next, so it is written for the
        // false cases too.
        Engine().PERSHING_DATA = c.pershing;
        double number = -1;
        std::string text = "old";
        Engine().ExtractFixedData(c.line, c.start, number, text, c.misc, c.packed, c.decimals, c.length);
        EXPECT_EQ(text, c.text) << c.line;
        EXPECT_DOUBLE_EQ(number, c.number) << c.line;
    }
}

// DECIMAL_CHAR "," makes the comma the separator of implied decimals and of truncated 32nds.
TEST_P(Values, FixedNumbersWithADecimalComma) {
    // The two separators are swapped together: with the point now grouping thousands, 1.234,5
    // reads as 1234.5. A number with neither, such as 12345, still gets its two implied decimals.
    // The length of 8 reaches past the end of each line here, which is allowed.
    Engine().FmtSettings.DecimalSeparator = ',';
    Engine().FmtSettings.ThousandSeparator = '.';
    const struct {
        const char* line;
        const char* misc;
        double number;
    } cases[] = {
        {"101,03", "XDEC", 101.03125}, {"101,25", "XDEC", 101.25}, {"1.234,5", "", 1234.5}, {"12345", "", 123.45}};
    for (const auto& c : cases) {
        double number = -1;
        std::string text;
        Engine().ExtractFixedData(c.line, 1, number, text, c.misc, false, 2, 8);
        EXPECT_DOUBLE_EQ(number, c.number) << c.line;
    }
}

TEST_P(Values, OverpunchedLastCharactersBecomeDigits) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"12A", "121"}, {"12I", "129"}, {"12J", "121"}, {"12R", "129"}, {"12}", "120"},
                 {"12{", "120"}, {"12S", "120"}, {"123", "123"}, {"12 ", "12 "},  {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(Engine().GetPershingNumStr(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------------------------
// A record's specs

TEST_P(Values, ARecordsSpecsReadTheirLinesAndTheHeaders) {
    NewSpec();
    Add(0, 1, 4, -2);                 // the file header
    Add(1, 1, 4, -2);
    Add(2, 3, 3, 0);
    Add(-1, 1, 5, -2);                // the group header
    Add(-2, 1, 3, -2);                // the IF header
    Add(-3, 1, 5, -2);                // the trailer
    Add(3, 1, 4, -2);                 // no such line
    // A constant needs no position or length. Unquoted it ends at the first blank, so "rest" is
    // lost; quoted it keeps the blank, and its number is read up to there, giving 12 from "12 5".
    Add(1, 0, 0, -2, "*=CONST rest");  // constants
    Add(1, 0, 0, 0, "*=\"12 5\"");
    Add(-4, 7, 2, -2, "#V IF=\"XY\"@1");  // the first line that meets the condition
    // The tag is TOTAL at position 1. The trailer field stays empty for a last line without it, as
    // the second import below shows.
    Engine().TRAILER_TAG = "TOTAL@1";
    Engine().GroupHeader.Add("GROUP 7");
    Engine().IfHeader.Add("IFH");
    SetLines({"HEAD", "ABCD  ", "XY123 LL"}, kFixed);
    const std::vector<Seen> seen = ImportOne("TOTAL 9");
    ASSERT_EQ(seen.size(), 10u);
    const char* texts[] = {"HEAD", "ABCD", "123", "GROUP", "IFH", "TOTAL", "", "CONST", "12 5", "LL"};
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].text, texts[i]) << "spec " << i;
    EXPECT_EQ(seen[2].number, 123);
    EXPECT_EQ(seen[8].number, 12);
    // The last line read is the trailer only when it carries the tag.
    Interpreted::records.clear();
    ImportOne("ABCDE");
    EXPECT_EQ(Interpreted::records.back()[5].text, "");
}

// The first true line is found by the field's own conditions: the IF header's fund class is no line.
TEST_P(Values, TheFirstTrueLineIsChosenByTheLinesAlone) {
    NewSpec();
    Add(-4, 3, 2, -2, "#V IF=\"ZZ\"@1");
    // The fund class would satisfy the condition itself. Were it consulted, the first line AB12
    // could be taken and give 12; the expected 34 comes from ZZ34, the first line that really has
    // ZZ in column 1.
    Engine().FundIDClass = "ZZ";
    SetLines({"", "AB12", "ZZ34"}, kFixed);
    const std::vector<Seen> seen = ImportOne("ZZ34");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "34");
}

TEST_P(Values, DelimitedRecordsReadFieldsAndSplitTheirHeaders) {
    NewSpec();
    // In this layout the second argument is a field number: field 2 as a number with two implied
    // decimals, then field 3 cut to three bytes.
    Add(1, 2, 0, 2);
    Add(1, 3, 3, -2);
    Add(-1, 2, 0, -2);
    Add(-3, 1, 0, -2);
    Add(2, 1, 0, -2, "PURGE=<\"-\",\"/\">");
    // The cut runs before the purge: "12-34/56" becomes "12-" and then 12. Purging first would
    // leave 1234/56 and a cut of 123.
    Add(2, 1, 0, -2, "<=3 PURGE=<\"-\">");
    // The header is kept as a raw line and split when a field asks for it, with the quotes
    // protecting the comma in the second field.
    Engine().GroupHeader.Add("G,\"Group, Inc\",x");
    Engine().TRAILER_TAG = "T@0";
    SetLines({"", "A,12345,Caf\xE9 noir", "12-34/56"}, kComma);
    const std::vector<Seen> seen = ImportOne("T,3");
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_DOUBLE_EQ(seen[0].number, 123.45);
    EXPECT_EQ(seen[1].text, "Caf");
    EXPECT_EQ(seen[2].text, "Group, Inc");
    EXPECT_EQ(seen[3].text, "T,3");  // the trailer as one field
    EXPECT_EQ(seen[4].text, "123456");
    EXPECT_EQ(seen[5].text, "12");  // cut, then purged
}

// A purged character is a whole character: the others sharing its first byte stay.
TEST_P(Values, PurgedCharactersAreWholeCharacters) {
    NewSpec();
    // The purge list holds two characters of three and two bytes. The accented letters that must
    // survive begin with C3, as the purged C3 A9 does, so a purge working byte by byte would
    // damage them.
    Add(1, 1, 0, -2, "PURGE=<\"\xE2\x82\xAC\",\"\xC3\xA9\">");
    // The literal is broken after AC because a hex escape takes in all hex digits that follow and
    // would swallow the 12.
    SetLines({"", "\"\xE2\x82\xAC" "12 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xC3\xA9\""}, kComma);
    const std::vector<Seen> seen = ImportOne("");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "12 cr\xC3\xA8me br\xC3\xBBl");
}

TEST_P(Values, NumbersTakeTheirFactorsAndSigns) {
    NewSpec();
    // The same -10 is read three times: times 2.5 it gives -25, through ABS it gives 10, and with
    // no factor it stays -10.
    Add(1, 1, 5, 0, "&N= =N*2.5");
    Add(1, 1, 5, 0, "&N= =ABS(N)");
    Add(1, 1, 5, 0);
    Add(1, 7, 5, -2, "!LEAD_ZEROS");
    SetLines({"", "  -10 00042"}, kFixed);
    std::vector<Seen> seen = ImportOne("");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].number, -25);
    EXPECT_EQ(seen[1].number, 10);
    EXPECT_EQ(seen[2].number, -10);
    // Trimmed before comparing, so the test does not fix whether the leading zeros are removed or
    // turned into blanks.
    EXPECT_EQ(Trim(seen[3].text), "42");
    Interpreted::records.clear();
    // The stored lines are still in place, so the second import reads the same -10 and differs by
    // this flag alone.
    Engine().IGNOR_SIGNS = true;
    seen = ImportOne("");
    EXPECT_EQ(seen[2].number, 10);
}

TEST_P(Values, DatesReadByTheirFormatsWithTheFileAndTodayForMissingOnes) {
    // Half a day is added so that the FILEDATE cases also show the time being dropped.
    const TDateTime fileDate = EncodeDate(2024, 3, 1) + 0.5;
    // Formats in the spec are tried until one fits. "[2]" adds days: 30 December plus 2 is 1
    // January 2025, but "[3]" leaves the file date unshifted. 2024366 is day 366 of a leap year.
    // TODAY replaces a blank value but not an unreadable one, which stays 365000, whereas FILEDATE
    // replaces both. In the last row the overpunched D turns 1231202D into 12312024 before the
    // format is applied.
    const struct {
        const char* value;
        int decimal;
        const char* misc;
        const char* dateFormat;
        bool pershing;
        TDateTime date;
    } cases[] = {
        {"12/31/2024", -1, "", "MM/DD/YYYY", false, EncodeDate(2024, 12, 31)},
        {"2024-12-31", -1, "FMT=MM/DD/YYYY FMT=YYYY-MM-DD", "", false, EncodeDate(2024, 12, 31)},
        {"12/31/2024", -1, "FMT=MM/DD/YYYY FMT=YYYY-MM-DD", "", false, EncodeDate(2024, 12, 31)},
        {"12/30/2024", -1, "FMT=MM/DD/YYYY [2]", "", false, EncodeDate(2025, 1, 1)},
        {"2024366", -5, "", "", false, EncodeDate(2024, 12, 31)},
        {"", -1, "TODAY", "", false, test::kFinOpsToday},
        {"", -1, "TODAY", "MM/DD/YYYY", false, test::kFinOpsToday},
        {"", -1, "", "MM/DD/YYYY", false, 0},
        {"13/45/2024", -1, "", "MM/DD/YYYY", false, 365000},     // no date: kept apart from a blank
        {"13/45/2024", -1, "TODAY", "MM/DD/YYYY", false, 365000},
        {"13/45/2024", -1, "filedate", "MM/DD/YYYY", false, EncodeDate(2024, 3, 1)},
        {"", -1, "FILEDATE [3]", "MM/DD/YYYY", false, EncodeDate(2024, 3, 1)},
        {"1231202D", -1, "", "MMDDYYYY", true, EncodeDate(2024, 12, 31)},
    };
    NewSpec();
    TParseSpec& spec = Add(1, 1, 0, -1);
    auto file = std::make_unique<TFileNameObj>();
    file->Filename = "/feed/in.csv";
    file->DataDate = fileDate;
    Engine().ImpFiles.Add(std::move(file));
    // The file date is found through the entry in ImpFiles that carries this name, so the two
    // paths must be equal.
    Engine().SourceFilename = "/feed/in.csv";
    for (const auto& c : cases) {
        spec.Decimal = c.decimal;
        // MiscSpecs keeps the empty text from Add, so the date options must be read from
        // OrigMiscSpec.
        spec.OrigMiscSpec = c.misc;
        Engine().DATE_FORMAT = c.dateFormat;
        Engine().PERSHING_DATA = c.pershing;
        SetLines({"", std::string("\"") + c.value + "\""}, kComma);
        Interpreted::records.clear();
        const std::vector<Seen> seen = ImportOne("");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].date, c.date) << c.value << " " << c.misc;
    }
}

// Archives of several days may each hold a file of the same name: the file date is the one read's.
TEST_P(Values, TheFileDateIsThatOfTheFileOfItsArchive) {
    NewSpec();
    Add(1, 1, 0, -1, "FILEDATE");
    // Both entries are called pos.csv and differ in archive and date. Monday's comes first, so a
    // search by file name alone would stop there and give 2 December.
    for (const auto& [parent, day] : {std::pair{"/feed/mon.zip", 2}, {"/feed/tue.zip", 3}}) {
        auto file = std::make_unique<TFileNameObj>();
        file->Filename = "pos.csv";
        file->ParentFilename = parent;
        file->DataDate = EncodeDate(2024, 12, day);
        Engine().ImpFiles.Add(std::move(file));
    }
    Engine().SourceFilename = "pos.csv";
    // Together with the file name this selects Tuesday's entry, hence the expected 3 December.
    Engine().ParentFileName = "/feed/tue.zip";
    SetLines({"", "\"\""}, kComma);
    const std::vector<Seen> seen = ImportOne("");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].date, EncodeDate(2024, 12, 3));
}

TEST_P(Values, ACp1252FileReadsAsUtf8RecordsAndAUtf8FileStaysAsItIs) {
    // The second file also lacks a final line break, and its last record must be counted all the
    // same.
    const struct {
        const char* bytes;
        const char* first;
        const char* second;
    } cases[] = {
        {"Caf\xE9,12\r\nNa\xEFve,3\r\n", "Caf\xC3\xA9", "Na\xC3\xAFve"},
        {"Caf\xC3\xA9,12\r\nNa\xC3\xAFve,3", "Caf\xC3\xA9", "Na\xC3\xAFve"},
    };
    for (const auto& c : cases) {
        NewSpec();
        Add(1, 1, 0, -2);
        Add(1, 2, 0, 0);
        // Set by hand because SetLines is not used: ReadAndImportData fills the record's lines
        // from the file itself.
        Engine().DELIMIT_METHOD = kComma;
        const std::string path = folder_.Path("names.csv");
        test::PutFile(path, c.bytes);
        TFileNameObj file;
        file.Filename = path;
        std::int32_t count = 0;
        ImportFile(file, count);
        EXPECT_EQ(count, 2);
        ASSERT_EQ(Interpreted::records.size(), 2u);
        EXPECT_EQ(Interpreted::records[0][0].text, c.first);
        EXPECT_EQ(Interpreted::records[0][1].number, 12);
        EXPECT_EQ(Interpreted::records[1][0].text, c.second);
    }
}

TEST_P(Values, AFailingInterpreterIsLoggedWithTheLineAndNotRaised) {
    // Takes the same slot as Note and throws in its place, so nothing is recorded and ImportOne
    // would fail its count.
    const TRecordInterpreters failing{nullptr, [](TparseList&) { throw Exception("no account"); }};
    NewSpec().ParseList->Interpreters = &failing;
    Add(1, 1, 3, -2);
    SetLines({"", "ABC"}, kFixed);
    EXPECT_NO_THROW(ImportRecordOf("ABC"));
    // The entry names the import step and quotes the line being imported, so a bad record can be
    // found again from the log.
    EXPECT_TRUE(Logged("Exception: ImportRecord: ABC"));
}

// ---------------------------------------------------------------------------------------------
// Account look-ups

// The look-ups query the database: both engines.
class Lookups : public Values {};
QV_BOTH_BACKENDS(Lookups);

TEST_P(Lookups, RepeatedAccountLookUpsAreAnsweredFromTheCache) {
    // The rows form a chain: account B1 leads to client account C1, C1 to tax identifier T1, and
    // T1 to representative R7. GetCLAcctNumForBDAcctNum needs the first link, GetRepIdForCLAcctNum
    // the other two.
    Insert(kASA, {{"ASA_CustodianAcctNum", "B1"}, {"ASA_ClientAccountNumber", "C1"}, {"ASA_AcctID", "ID1"},
                  {"ASA_Symbol", "SYM1"}, {"ASA_SweepFund", "SW1"}});
    Insert(kADT, {{"ADT_ClientAccountNumber", "C1"}, {"ADT_TaxIdentifier", "T1"}});
    Insert(kCDT, {{"CDT_TaxIdentifier", "T1"}, {"CDT_RepId", "R7"}});
    // The order matters, since earlier rows fill the cache for later ones. The flag "first" says
    // whether the row must reach the database.
    const struct {
        const char* bd;
        bool first;
        const char *cl, *id, *symbol;
    } cases[] = {{"B1", true, "C1", "ID1", "SYM1"},
                 {"B2", true, "B2", "", ""},  // unknown: its own number, also cached
                 {"B1", false, "C1", "ID1", "SYM1"},
                 {"B2", false, "B2", "", ""},
                 {"B", true, "B", "", ""},    // a prefix of a cached account is another account
                 {"b1", false, "C1", "ID1", "SYM1"}};  // the database ignores case: so does the cache
    for (const auto& c : cases) {
        // The cache shows no other sign of itself than the statement counter: a repeated look-up
        // must leave it unchanged, and a new one must raise it by any amount.
        const std::uint64_t before = db.StatementsRun();
        // The "x" values must all be replaced, so an unknown account has to clear the id and the
        // symbol instead of leaving an earlier caller's values.
        std::string id = "x", cl = "x", symbol = "x";
        Engine().GetCLAcctNumForBDAcctNum(c.bd, id, cl, symbol);
        EXPECT_EQ(cl, c.cl) << c.bd;
        EXPECT_EQ(id, c.id) << c.bd;
        EXPECT_EQ(symbol, c.symbol) << c.bd;
        EXPECT_EQ(db.StatementsRun() > before, c.first) << c.bd;
    }
    // The unknown C9 gives an empty representative, and that miss is cached too: its second
    // look-up runs no statement. The lower-case c1 is likewise answered from the entry for C1.
    for (const auto& [cl, first, rep] : {std::tuple{"C1", true, "R7"}, {"C9", true, ""}, {"C1", false, "R7"},
                                         {"C9", false, ""}, {"c1", false, "R7"}}) {
        const std::uint64_t before = db.StatementsRun();
        std::string repId = "x";
        Engine().GetRepIdForCLAcctNum(cl, repId);
        EXPECT_EQ(repId, rep) << cl;
        EXPECT_EQ(db.StatementsRun() > before, first) << cl;
    }
}

}  // namespace
}  // namespace qv::fieldvalues_test
