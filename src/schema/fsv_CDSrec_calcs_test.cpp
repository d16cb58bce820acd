/*
 * Tests TCDScalcs through its public calls: exports to a stream, the layout list, hidden fields
 * and construction. The CDScalcsTest cases use a fake facade, data sets in memory and layout files
 * written to a temporary installation folder, then compare the whole exported text with the
 * expected one. The CDScalcsOwnFacade cases run on a database connection and check who owns the
 * facade and the callback. Server settings must exist before a calculation object is made, because
 * its constructor asks for the scripts path. Debug traces are captured where the outcome shows
 * only there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QVPaths.h"
#include "foundation/QVUtils.h"
#include "foundation/TServerSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/testsupport/DbTestSupport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testsupport/TempFolder.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_CDSrec.h"
#include "schema/io_ClBk.h"
#include "schema/testsupport/BuiltView.h"
#include "schema/testsupport/FakeFsvOps.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The export picks its layout section by this number: 102 reads WorkTypeNames[2], and only 100 to
// 106 have a section.
constexpr std::uint8_t kCdsxPositions = 102;  // BatchPositions
constexpr std::uint8_t kCdsxTrades = 103;     // TradesGeneration

// A data set of catalogue columns of the type, typed as the catalogue says, with one row per list.
std::unique_ptr<MemDataSet> CdsxRows(int recType, const std::vector<std::string>& columns,
                                     const std::vector<std::vector<Variant>>& rows) {
    auto ds = std::make_unique<MemDataSet>();
    for (const std::string& c : columns) {
        const int id = FieldIdByName(recType, c);
        // A misspelt column is reported with its name but does not stop the helper, so later
        // failures of the same test may stem from it.
        EXPECT_GT(id, 0) << c;
        ds->AddFieldDef(c, FieldTypeById(recType, id), 0);
    }
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        // Values go in by position, so a row follows the order of the columns and must not be
        // longer than that list.
        for (std::size_t i = 0; i < row.size(); ++i) ds->Fields(static_cast<int>(i)).SetAsVariant(row[i]);
        ds->Post();
    }
    return ds;
}

// Takes the whole buffer by its size, so the stream's current position does not matter and no
// rewind is needed after an export.
std::string CdsxStreamText(MemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// Traces captured for the test's length.
class CdsxTraces {
public:
    // The sink keeps a pointer to this object, so the object must stay where it was built until
    // the destructor clears the sink. Clearing sets no sink at all rather than an earlier one, so
    // two of these must not overlap.
    CdsxTraces() {
        SetDebugTraceSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~CdsxTraces() { SetDebugTraceSink(nullptr); }
    // A trace line (after its time stamp) that is the text.
    bool Has(const std::string& text) const {
        // Compares the end of each line and wants a blank before the match, or a line that is the
        // text alone. For the text "done", "10:15 done" matches and "undone" does not.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0 &&
                   (l.size() == text.size() || l[l.size() - text.size() - 1] == ' ');
        });
    }
    std::vector<std::string> lines;
};

// A settings holder whose installation folder holds the scripts folder of kind 0, a user scripts
// folder beside it, and a calculation object on a given facade.
class CDScalcsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings come first: the next line needs them, and the scripts path that the
        // constructor and the layout list ask for lies under the installation folder.
        CreateServerSettings();
        TheServerSettings().SetInstallationDir(root_.Dir() + "/");
        scripts_ = root_.Dir() + "/WebScripts/QVScripts/";
        user_ = root_.Dir() + "/User/";
        fs::create_directories(scripts_);
        fs::create_directories(user_);
    }
    void TearDown() override { FreeServerSettings(); }

    std::unique_ptr<TCDScalcs> Calcs(std::uint8_t recType, MemDataSet* rows) {
        // A facade is passed, so neither a factory nor a connection is needed. The object keeps
        // plain pointers to the rows and to ops_, so the rows must outlive its exports.
        return std::make_unique<TCDScalcs>(recType, 0, rows, 0, &ops_, "tester", nullptr);
    }
    // Exports into a stream that held older text; the result and what the stream holds.
    std::pair<int, std::string> Export(TCDScalcs& calcs, const std::string& layout) {
        MemoryStream stream;
        // CDSExport empties the stream before anything that can fail, so this text must be gone
        // after a failed export as well.
        stream.WriteString("old text that must go\r\n");
        const int result = calcs.CDSExport(stream, layout);
        return {result, CdsxStreamText(stream)};
    }

    test::TempFolder root_{"qv_cdsx"};
    std::string scripts_;
    std::string user_;
    test::FakeFsvOps ops_;
};

// ---- the standard export

TEST_F(CDScalcsTest, StandardExportQuotesTextAndLeavesTemporaryRowsOut) {
    struct Case {
        const char* name;
        std::vector<std::string> columns;
        std::vector<std::vector<Variant>> rows;
        const char* text;
    };
    // A row is dropped only when its temporary flag reads true. SUB goes, IBM stays, and NUL stays
    // because a null flag reads as false; that flag then prints as nothing behind the comma. A
    // null text column still gets its pair of quotes, and no delimiter follows the last column.
    const Case cases[] = {
        {"TextAndInteger", {"ABP_Symbol", "ABP_RType"}, {{Variant("AB"), Variant(5)}}, "\"AB\",5\r\n"},
        {"InnerQuotesDoubledAndNullText",
         {"ABP_Symbol", "ABP_Description", "ABP_Position"},
         {{Variant("A\"B"), Variant::Null(), Variant(2.5)}},
         "\"A\"\"B\",\"\",2.5\r\n"},
        {"TemporaryRowsLeftOut",
         {"ABP_Symbol", "ABP_TempRecord"},
         {{Variant("SUB"), Variant(true)}, {Variant("IBM"), Variant(false)}, {Variant("NUL"), Variant::Null()}},
         "\"IBM\",False\r\n\"NUL\",\r\n"},
        {"EmptyDataSet", {"ABP_Symbol"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = CdsxRows(kCdsxPositions, c.columns, c.rows);
        auto calcs = Calcs(kCdsxPositions, rows.get());
        // This entry holds no ".xdi", so CDSExport takes the standard form and looks for no file.
        EXPECT_EQ(Export(*calcs, "Standard (quote/comma delimited)"), std::make_pair(0, std::string(c.text)));
    }
}

// ---- exports by layout

// Columns of the batch positions used by the layout cases.
const std::vector<std::string> kCdsxLayoutColumns = {"ABP_Symbol", "ABP_SortType", "ABP_RType", "ABP_Position",
                                               "ABP_Value"};

// The cases share one data set and one calculation object. Nothing carries over between them,
// since CDSExport builds a new layout on each call, including the delimiter that a width-0 line
// may set.
TEST_F(CDScalcsTest, LayoutFormatsEachColumn) {
    struct Case {
        const char* name;
        const char* format;   // the "**Format**" section's lines
        const char* columns;  // the "**BatchPositions**" section's lines
        const char* text;     // for the rows AB/B/5/3.14159/12.5 and ABC/S/-7/-12.5/-3
    };
    // Some cases traced. "10,2R" turns 3.14159 into "3.14" and puts 6 blanks in front; without the
    // R no blanks are added. Width 6 without decimals fits the plain text, so 3.14159 is cut to
    // "3.1415". With "ABP_Symbol=0" then "ABP_RType=0;" the first row has no delimiter until its
    // second column, giving "AB5;", while the next row starts with ";" already set, giving
    // "ABC;-7;". Translation comes before fitting, so S becomes "Sold short" and is then cut to
    // "Sold s".
    const Case cases[] = {
        {"WidthFillsTextWithBlanks", "Enquoted=false\nDelimiter=|", "ABP_Symbol=10",
         "AB        |\r\nABC       |\r\n"},
        {"EnquotedByDefault", "Delimiter=|", "ABP_Symbol=5", "\"AB   \"|\r\n\"ABC  \"|\r\n"},
        {"WidthCutsText", "Enquoted=FALSE\nDelimiter=,", "ABP_Symbol=2", "AB,\r\nAB,\r\n"},
        {"RightJustifiedDecimals", "Delimiter=|", "ABP_Position=10,2R", "      3.14|\r\n    -12.50|\r\n"},
        {"DecimalsWithoutJustification", "Delimiter=|", "ABP_Value=10,2", "12.50|\r\n-3.00|\r\n"},
        {"OtherColumnsAsText", "Delimiter=|", "ABP_RType=4\nABP_Position=6", "5   |3.1415|\r\n-7  |-12.5 |\r\n"},
        {"WidthZeroLineSetsTheDelimiter", "Enquoted=False", "ABP_Symbol=;\nABP_RType=0\nABP_Value=3",
         "AB;5;12.;\r\nABC;-7;-3 ;\r\n"},
        // The digits of a width are no delimiter; one set holds for the rows after.
        {"WidthZeroDigitSetsNoDelimiter", "Enquoted=False", "ABP_Symbol=0\nABP_RType=0;", "AB5;\r\nABC;-7;\r\n"},
        {"FormatDelimiterWins", "Enquoted=False\nDelimiter=\"- \"", "ABP_Symbol=0;\nABP_RType=", "AB- 5- \r\nABC- -7- \r\n"},
        {"UnknownColumnSkipped", "Enquoted=False\nDelimiter=|", "ABP_Nothing=10\nABP_Symbol=3", "AB |\r\nABC|\r\n"},
        {"TranslationList", "Enquoted=False\nDelimiter=|", "ABP_SortType=6X=(B=\"Buy\",\"S=Sold short\")",
         "Buy   |\r\nSold s|\r\n"},
        {"UntranslatedTextStays", "Enquoted=False\nDelimiter=|", "ABP_Symbol=X=(B=Buy)", "AB|\r\nABC|\r\n"},
        {"AtMost74Blanks", "Enquoted=False\nDelimiter=|", "ABP_Symbol=100",
         nullptr},  // checked below
    };
    auto rows = CdsxRows(kCdsxPositions, kCdsxLayoutColumns,
                         {{Variant("AB"), Variant("B"), Variant(5), Variant(3.14159), Variant(12.5)},
                          {Variant("ABC"), Variant("S"), Variant(-7), Variant(-12.5), Variant(-3.0)}});
    auto calcs = Calcs(kCdsxPositions, rows.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file, which works because the layout is read again at
        // each export.
        test::PutFile(scripts_ + "cols.xdi", std::string("[**fileheader**]\nColumns\n[**Format**]\n") + c.format +
                                                 "\n[**BatchPositions**]\n" + c.columns + "\n");
        // Without a "=" the text is used as the path itself, so the folder last listed plays no
        // part.
        const auto [result, text] = Export(*calcs, scripts_ + "cols.xdi");
        EXPECT_EQ(result, 0);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        } else {
            // Width 100 would need 98 blanks after AB and 97 after ABC, but XdiFill stops at 74.
            // Both rows get the same number, so their delimiters do not line up.
            EXPECT_EQ(text, "AB" + std::string(74, ' ') + "|\r\nABC" + std::string(74, ' ') + "|\r\n");
        }
    }
}

TEST_F(CDScalcsTest, ComputedColumnTakesTheFirstAlternativeThatGivesText) {
    // The symbol line comes first because it supplies the delimiter: its format "0," has width 0
    // and ends in a comma. Computed columns use the delimiter but never set one.
    const std::string columns =
        "ABP_Symbol=0,\n"
        "XFIELD_Qty=8*={ABP_SortType=S|X}Abs(ABP_Position)*={ABP_Nothing=B}never*={ABP_SortType=\"B\"}ABP_Symbol "
        "trailing words*=ABP_Nothing)*=NONE\n";
    // Each row ends at a different point of the alternatives. AB fails the first two conditions
    // and takes the third. SEL and EXC meet the first. OTH fails three conditions, finds no column
    // for the fourth, and gets NONE, which is literal text because it does not hold the type's
    // prefix.
    auto rows = CdsxRows(kCdsxPositions, kCdsxLayoutColumns,
                         {{Variant("AB"), Variant("B"), Variant(5), Variant(1.5), Variant(0.0)},
                          {Variant("SEL"), Variant("s"), Variant(5), Variant(-12.5), Variant(0.0)},
                          {Variant("EXC"), Variant("X"), Variant(5), Variant(7.0), Variant(0.0)},
                          {Variant("OTH"), Variant("Z"), Variant(5), Variant(-1.0), Variant(0.0)}});
    auto calcs = Calcs(kCdsxPositions, rows.get());
    test::PutFile(scripts_ + "calc.xdi", "[**fileheader**]\nComputed\n[**Format**]\nEnquoted=False\n"
                                         "[**BatchPositions**]\n" + columns);
    // Width 8 applies to the value that was found, so "-12.5" loses its sign first and then gets 4
    // blanks.
    EXPECT_EQ(Export(*calcs, scripts_ + "calc.xdi"),
              std::make_pair(0, std::string("AB,AB      ,\r\n"       // condition on B: the symbol, cut at the blank
                                            "SEL,12.5    ,\r\n"      // S (any case) in the list: Abs( drops the sign
                                            "EXC,7       ,\r\n"
                                            "OTH,NONE    ,\r\n")));  // missing columns give nothing
}

TEST_F(CDScalcsTest, TradesGenerationSkipsCashAndUnknownCodesAndMarksSwaps) {
    // Of six rows two are exported. The (CASH) and EUR rows count as cash, ZZZ is no known code,
    // and SUB is temporary. VOD has a foreign currency too, but its symbol is not cash, so it
    // stays.
    auto rows = CdsxRows(
        kCdsxTrades, {"ATD_Symbol", "ATD_SecCurrency", "ATD_TAC", "ATD_TradeQty", "ATD_SwapSymbol", "ATD_TempRecord"},
        {{Variant("(CASH)"), Variant(""), Variant("BUY"), Variant(10.0), Variant(""), Variant(false)},
         {Variant("EUR"), Variant("EUR"), Variant("BUY"), Variant(10.0), Variant(""), Variant(false)},
         {Variant("IBM"), Variant(""), Variant("ZZZ"), Variant(10.0), Variant(""), Variant(false)},
         {Variant("IBM"), Variant(""), Variant("BUY"), Variant(20.0), Variant("MSFT"), Variant(false)},
         {Variant("VOD"), Variant("GBP"), Variant("BUY"), Variant(100.0), Variant(""), Variant(false)},
         {Variant("SUB"), Variant(""), Variant("BUY"), Variant(1.0), Variant(""), Variant(true)}});
    rows->AddIndex("ByTAC", "ATD_TAC");
    // With this index the swap row jumps from among the BUY rows to just before ZZZ once it is
    // posted as SWP. A loop that simply went on to the next row would then pass over VOD; the
    // bookmarks collected beforehand bring the export back to it.
    rows->SetIndexName("ByTAC");  // the swap row moves when its code changes
    auto calcs = Calcs(kCdsxTrades, rows.get());
    test::PutFile(user_ + "trades.xdi", "[**fileheader**]\nTrades\n[**Format**]\nEnquoted=False\nDelimiter=,\n"
                                        "[**TradesGeneration**]\nATD_Symbol=0\nATD_TAC=0\nATD_TradeQty=0\n");
    // Listing is what points ScriptFilePath at the user folder. The file lies only there, so
    // without this call the entry below would not be found.
    calcs->GetExportSpecList(user_);
    EXPECT_EQ(Export(*calcs, "trades.xdi=Trades"),
              std::make_pair(0, std::string("IBM,SWP,20,\r\nVOD,BUY,100,\r\n")));
    std::vector<std::string> codes;
    // The new code is posted to the data set itself, not just to the text. Five rows began as BUY;
    // one is now SWP, and the skipped rows keep their codes.
    for (rows->First(); !rows->Eof(); rows->Next()) codes.push_back(rows->FieldByName("ATD_TAC").AsString());
    EXPECT_EQ(codes, (std::vector<std::string>{"BUY", "BUY", "BUY", "BUY", "SWP", "ZZZ"}));

    // Without the columns the rules read, the export stops.
    auto bare = CdsxRows(kCdsxTrades, {"ATD_Symbol"}, {{Variant("IBM")}});
    auto bareCalcs = Calcs(kCdsxTrades, bare.get());
    // The trade rules apply to the standard form too. They use FieldByName, which raises an
    // exception for a missing column where FindField gives null, and CDSExport turns that into 1.
    EXPECT_EQ(Export(*bareCalcs, "Standard (quote/comma delimited)").first, 1);
}

TEST_F(CDScalcsTest, ExportStopsWithOneOnABadLayout) {
    auto rows = CdsxRows(kCdsxPositions, {"ABP_Symbol"}, {{Variant("AB")}});
    auto calcs = Calcs(kCdsxPositions, rows.get());
    const std::string layout = "[**fileheader**]\nMine\n[**BatchPositions**]\nABP_Symbol=0\n";
    // This file and sub/inner.xdi do exist, so their result of 1 comes from the rule on names and
    // not from a missing file.
    test::PutFile(root_.Path("WebScripts/outside.xdi"), layout);
    fs::create_directories(scripts_ + "sub");
    test::PutFile(scripts_ + "sub/inner.xdi", layout);
    CdsxTraces traces;
    // An entry's name may hold neither "/" nor "..", which stops the second, third and fourth
    // texts before a file is looked for. "..=Up.xdi" counts as a layout only because its caption
    // holds ".xdi". The first and last pass that rule or skip it, then fail because there is no
    // such file.
    for (const char* given : {"missing.xdi=Missing", "../outside.xdi=Outside", "sub/inner.xdi=Inner",
                              "..=Up.xdi", "/tmp/none/missing.XDI"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(Export(*calcs, given), std::make_pair(1, std::string()));
    }
    // The return value is 1 whatever went wrong; the reason goes to the debug trace alone.
    EXPECT_FALSE(traces.lines.empty());
    // A layout the entry names inside the folder is used.
    test::PutFile(scripts_ + "mine.xdi", layout);
    // The layout has no format section, so text is quoted by default and there is no delimiter.
    // The 0 in "ABP_Symbol=0" is a width and does not become one.
    EXPECT_EQ(Export(*calcs, "mine.xdi=Mine"), std::make_pair(0, std::string("\"AB\"\r\n")));
}

// ---- the layout list

TEST_F(CDScalcsTest, LayoutListHoldsTheFilesWithBothSections) {
    const std::string positions = "[**BatchPositions**]\nABP_Symbol=10\n";
    // Only the first line of the header section becomes the caption, so "second line" must not
    // show up in the list.
    test::PutFile(scripts_ + "a.xdi", "[**FileHeader**]\nCaption A\nsecond line\n" + positions);
    test::PutFile(scripts_ + "b.xdi", "[**fileheader**]\nNo columns\n[**TradesGeneration**]\nATD_Symbol=1\n");
    test::PutFile(scripts_ + "c.xdi", positions);  // no caption
    // The file mask and both section names match in any case, and the entry keeps the file's own
    // spelling.
    test::PutFile(scripts_ + "d.XDI", "[**fileheader**]\nUpper case\n[**batchpositions**]\nABP_Symbol=1\n");
    test::PutFile(scripts_ + "notes.txt", "[**fileheader**]\nNot a layout\n" + positions);
    test::PutFile(user_ + "mine.xdi", "[**fileheader**]\nMy export\n" + positions);
    // A folder whose name fits the mask is passed over, since only regular files are listed.
    fs::create_directories(user_ + "folder.xdi");

    // Listing reads the record type and the folders but no rows, so no data set is needed yet.
    auto calcs = Calcs(kCdsxPositions, nullptr);
    const std::vector<std::string> expected = {"Standard (quote/comma delimited)", "a.xdi=Caption A",
                                               "d.XDI=Upper case", "mine.xdi=My export"};
    // The standard entry leads, then the scripts folder, then the user folder. Names are sorted
    // within a folder, not across the two.
    EXPECT_EQ(test::Items(calcs->GetExportSpecList(user_)), expected);
    EXPECT_EQ(calcs->ScriptFilePath, user_);
    // Listing again starts over; without a user folder the scripts folder is the last one searched.
    EXPECT_EQ(test::Items(calcs->GetExportSpecList("")),
              (std::vector<std::string>{"Standard (quote/comma delimited)", "a.xdi=Caption A", "d.XDI=Upper case"}));
    EXPECT_EQ(calcs->ScriptFilePath, GetQVScriptsPath(0));

    // An entry of either folder exports after the list of both was made.
    auto rows = CdsxRows(kCdsxPositions, {"ABP_Symbol"}, {{Variant("AB")}});
    calcs->CDSrecs = rows.get();
    // The folder is given without its last slash. GetExportSpecList adds it, and XdiLayoutPath
    // relies on that because it joins folder and file name directly.
    calcs->GetExportSpecList(user_.substr(0, user_.size() - 1));
    EXPECT_EQ(calcs->ScriptFilePath, user_);
    for (const char* entry : {"a.xdi=Caption A", "mine.xdi=My export"}) {
        SCOPED_TRACE(entry);
        // mine.xdi is found in the user folder, which was listed last; a.xdi is not there and is
        // found in the scripts folder instead. Width 10 adds 8 blanks to AB inside the quotes.
        EXPECT_EQ(Export(*calcs, entry), std::make_pair(0, std::string("\"AB        \"\r\n")));
    }
}

// ---- hidden fields

TEST_F(CDScalcsTest, HiddenFieldsOfBatchPositions) {
    const std::vector<std::string> currency = {"ABP_LocalAccrued", "ABP_LocValue", "ABP_XRate", "ABP_LocCost",
                                               "ABP_SecCurrency"};
    const std::vector<std::string> account = {"ABP_AcctID", "ABP_CashMargin", "ABP_ShortLong", "ABP_Strategy"};
    struct Case {
        int type;
        bool multiCurrency;
        int action;
        std::vector<std::vector<std::string>> hidden;
    };
    // Types 103 and 106 would meet both conditions here, yet hide nothing, because the type is
    // tested first.
    const Case cases[] = {
        {102, false, 0, {currency}}, {102, true, 4, {account}}, {102, false, 4, {currency, account}},
        {102, true, 0, {}},          {103, false, 4, {}},       {106, false, 4, {}},
    };
    auto calcs = Calcs(kCdsxPositions, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " multi-currency " << c.multiCurrency << " action " << c.action);
        // The preference changes after the object was built, and each call must see it, so
        // GetHiddenFldsSet has to ask the facade every time.
        ops_.UserPrefs().MultiCurrency = c.multiCurrency;
        ByteSet expected;
        for (const auto& names : c.hidden)
            for (const std::string& n : names) expected.Include(FieldIdByName(kCdsxPositions, n));
        // The sets are compared as a whole, so a field hidden in excess fails just as a missing
        // one does.
        EXPECT_EQ(calcs->GetHiddenFldsSet(c.type, c.action), expected);
    }
}

// ---- construction

TEST_F(CDScalcsTest, ConstructionFailuresPropagate) {
    try {
        // Neither a facade nor a factory is there, so CreateFsvOps throws before the null
        // connection is used.
        TCDScalcs calcs(kCdsxTrades, 0, nullptr, 0, nullptr, "alice", nullptr);
        ADD_FAILURE() << "made without a facade factory";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("no facade factory"), std::string::npos) << e.what();
    }
    // From here on a factory exists, so construction gets past the facade and fails at the
    // callback instead.
    test::FakeFsvOpsFactoryScope factory;
    Connection closed;  // the installation folder holds no database
    try {
        TCDScalcs calcs(kCdsxTrades, 0, nullptr, 0, nullptr, "alice", &closed);
        ADD_FAILURE() << "made without a database";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "E:1; Could Not connect to Quorvel/net Database. Cannot continue.");
    }
    // One facade was made before the callback failed, which confirms the order of the two steps.
    EXPECT_EQ(factory.Made, 1);
}

class CDScalcsOwnFacade : public testdb::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or failure inside the base leaves only the base's own SetUp, so it has to be
        // checked again before going on.
        if (IsSkipped() || HasFailure()) return;
        CreateServerSettings();
        TheServerSettings().SetInstallationDir(install_.Dir() + "/");
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: the settings go before the database.
        FreeServerSettings();
        DbTest::TearDown();
    }
    test::TempFolder install_{"qv_cdsx_db"};
};

TEST_P(CDScalcsOwnFacade, WithoutAFacadeMakesAndOwnsOneOnTheSharedConnection) {
    test::FakeFsvOpsFactoryScope factory;
    // The destructor traces only above level 0. The old level is kept so that it can be put back
    // after the inner block.
    const int level = cDebugLevel.exchange(1);
    CdsxTraces traces;
    {
        // The block ends the object's life while the trace sink is still in place and the level is
        // still raised, so the destructor's lines are captured.
        TCDScalcs calcs(kCdsxTrades, 0, nullptr, 0, nullptr, "alice", &db);
        EXPECT_EQ(factory.Made, 1);
        EXPECT_TRUE(calcs.NeedToFreeFsvOps);
        ASSERT_NE(calcs.FsvOps, nullptr);
        EXPECT_EQ(calcs.FsvOps->UserId(), "alice");
        ASSERT_NE(calcs.SrvDBCallBack, nullptr);
        // The facade and the object must share one callback, which the constructor arranges
        // through SetCallback.
        EXPECT_EQ(calcs.FsvOps->CallBackObj(), calcs.SrvDBCallBack);
        EXPECT_EQ(calcs.SrvDBCallBack->GetDBHandle(), &db);
        EXPECT_TRUE(calcs.SrvDBCallBack->SharedDB);
    }
    cDebugLevel = level;
    EXPECT_TRUE(traces.Has("freed FsvOps and SrvDBcallback"));
    EXPECT_TRUE(traces.Has("in TCDScalcs.Destroy done Inherited Destroy;"));
    // The connection belongs to the test and is only lent, so it must still be open once the owned
    // callback is gone.
    EXPECT_TRUE(db.Connected());
}

TEST_P(CDScalcsOwnFacade, GivenFacadeIsUsedWithItsCallback) {
    test::FakeFsvOpsFactoryScope factory;
    TIOCallBackType callback(nullptr, nullptr, nullptr, &db);
    test::FakeFsvOps ops("bob", &callback);
    const int level = cDebugLevel.exchange(1);
    CdsxTraces traces;
    {
        // With a facade given, the user name and the null connection go unused; both could
        // otherwise matter only on the owning path.
        TCDScalcs calcs(kCdsxTrades, 42, nullptr, -1, &ops, "ignored", nullptr);
        EXPECT_EQ(calcs.FsvOps, &ops);
        EXPECT_EQ(calcs.SrvDBCallBack, &callback);
        EXPECT_FALSE(calcs.NeedToFreeFsvOps);
        EXPECT_EQ(calcs.CloseRecSeqNum, 42);
        EXPECT_EQ(calcs.Cmd, -1);
        EXPECT_EQ(calcs.ScriptFilePath, install_.Dir() + "/WebScripts/QVScripts/");
    }
    cDebugLevel = level;
    EXPECT_EQ(factory.Made, 0);
    // The first message belongs to the owning path alone, while the closing one is traced for a
    // borrowed facade too.
    EXPECT_FALSE(traces.Has("freed FsvOps and SrvDBcallback"));
    EXPECT_TRUE(traces.Has("in TCDScalcs.Destroy done Inherited Destroy;"));
}

// TEST_P bodies run only for a suite that is instantiated, so the two tests above depend on this
// line.
QV_BOTH_BACKENDS(CDScalcsOwnFacade);

}  // namespace
}  // namespace qv
