// The generic import engine over templates and data files written by the tests: the split of a line
// into columns, the field values, the action-code rules, the header account, the data block's tags,
// the filter and the merge of securities, with the refusals and bad input that write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FakeEngine.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "import/ImportStart.h"
#include "import/io_GDImpTemplates.h"
#include "import/io_GenImport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/testsupport/RecordsTestDb.h"
#include "engine/fsv_PFXcalcs.h"
#include "foundation/QVTacCodes_symbols.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_SPHfields.h"

namespace qv::genimport_test {
namespace {

using Texts = std::vector<std::string>;
// Record types as the engine, Insert and Stored take them. The tests also pass bare numbers: 1 for
// the table with CDT_ columns, 3 for ADT_ and 12 for PTR_.
constexpr std::uint8_t kATB = 4, kSLF = 19, kSPH = 23;

// One imported field: column, source column, default and format.
struct F {
    // The members stand in the order the tests' brace lists fill them, so a new one belongs at the
    // end. A column of 0 means that the field has no source column and takes its value from
    // elsewhere, such as the default: {"ATB_BrokerDealerAcctNo", 0, "C1"} gives C1 on each record.
    const char* name;
    int col = 0;
    const char* def = "";
    const char* fmt = "";
    const char* xmltag = "";
    int from = 0, len = 0;  // the fixed layout's positions
};

// A template's settings beside its fields.
struct Layout {
    // An empty Layout{} is thus a comma-delimited file of type 4 without tags or rules, which is
    // what the tests passing {} rely on.
    std::uint8_t rectype = kATB;
    std::string delimiter = ",";
    std::string start, end;
    std::vector<std::string> rules;
    TImportTypes format = TImportTypes::imDelimited;
};

// Two ways lead into the importer. Engine() builds the generic engine alone, takes single lines
// and leaves the records staged, to be read with Staged(). Import() writes a file, runs the front
// end over it and leaves rows in the database, to be read with Stored().
class GenImportDb : public test::RecordsDb {
protected:
    void SetUp() override {
        // The factory is read before InstallImport runs and put back as the last step of TearDown,
        // so what is installed here does not carry over into the next test.
        saved_ = GetFinEngineFactory();
        InstallImport();
        RecordsDb::SetUp();
    }
    void TearDown() override {
        // Both objects work on the test database and on members of this fixture, so they are
        // destroyed before the base class takes the database down.
        engine_.reset();
        front_.reset();
        RecordsDb::TearDown();
        SetFinEngineFactory(saved_);
    }
    // An engine for the layout and fields; the file is written first when text is given.
    TGenericImport& Engine(const Layout& l, const std::vector<F>& fields, const std::string& file = "data.csv",
                           const std::string* text = nullptr) {
        // The previous engine was built on *specs_, which Prepare is about to replace, so it has
        // to go first. A fresh engine also starts without staged rows, which is why tests looping
        // over cases can expect exactly one.
        engine_.reset();
        Prepare(l, fields);
        path_ = folder_.Path(file);
        // Binary mode keeps the line ends as the test wrote them. Without text nothing is written,
        // and the path then only names a file, which is enough for tests that hand their lines to
        // ImportFixedOrDelimitedData.
        if (text) std::ofstream(path_, std::ios::binary) << *text;
        engine_ = std::make_unique<TGenericImport>(l.rectype, l.format, TAltDateSources::asInRecord, "", l.delimiter,
                                                   "", l.start, l.end, "", rules_, filters_, *specs_,
                                                   callback_.get(), path_, "tester");
        return *engine_;
    }
    // The whole job through the front end on the test connection: true when the pass answered true.
    bool Import(const Layout& l, const std::vector<F>& fields, const std::string& text,
                const std::string& file = "data.csv") {
        // The assignment destroys the former front end before Prepare replaces the specs it was
        // given. Log lines go to the fixture's log, which is not cleared here: a test that
        // searches the lines of one import clears it first.
        front_ = std::make_unique<TGenImport>(
            nullptr, [this](TObject*, const std::string& line) { log.push_back(line); }, nullptr, &db);
        Prepare(l, fields);
        path_ = folder_.Path(file);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the import opens it.
        std::ofstream(path_, std::ios::binary) << text;
        front_->InitializeImport(l.rectype, l.format, TAltDateSources::asInRecord, "", l.delimiter, "", l.start,
                                 l.end, "", rules_, filters_, *specs_, path_, "tester");
        // True means that the pass ran, not that it wrote rows: a file without its start tag also
        // answers true. On a refusal error_ receives the message.
        return front_->PerformGenImports(l.format, error_);
    }
    // The template's specs and rules for an engine.
    void Prepare(const Layout& l, const std::vector<F>& fields) {
        // The specs keep the order of the fields given, and that order matters: an action-code
        // rule can test the quantity only when the quantity's spec follows that of the code.
        specs_ = std::make_unique<TFieldImpSpecList>();
        for (const F& f : fields) {
            auto s = std::make_unique<TFieldImpSpec>();
            s->FieldName = f.name;
            s->SrcColNum = f.col;
            s->DefValueStr = f.def;
            s->FormatStr = f.fmt;
            s->XMLtag = f.xmltag;
            s->FromPos = f.from;
            s->FieldLen = f.len;
            specs_->Add(std::move(s));
        }
        // The rules are replaced with each call, but filters_ is left alone. A filter added by
        // Filter() therefore applies to later imports of the same test until the test clears it.
        rules_.Clear();
        for (const std::string& r : l.rules) rules_.Add(r);
    }
    // The staged rows of the engine's type, the fields given joined by "|".
    Texts Staged(const std::vector<int>& fields) {
        // Needs an engine made by Engine(), since the rows are read from that engine's work
        // records. They come in the order they were staged, and an empty field leaves nothing
        // between its bars, as in "|B C|IBM".
        Texts out;
        TWrkRec w(*engine_->FsvOps->DatOps(), engine_->Rectype);
        for (w.First(); !w.Eof(); w.Next()) {
            std::string row;
            for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + w.TFldValue(fields[i]).AsString();
            out.push_back(row);
        }
        return out;
    }
    double StagedNumber(int field) {
        TWrkRec w(*engine_->FsvOps->DatOps(), engine_->Rectype);
        // Reads the last staged row, which is the only one when a fresh engine has taken a single
        // line.
        w.Last();
        return w.TFldValue(field).AsDouble();
    }
    // Each client as "tax id|last name|first name|rep id", sorted (the engines order "_" apart).
    Texts ClientRows() {
        // The four columns are read by separate queries, all ordered by the tax id, so index i is
        // the same client in each of them. The at() below throws if one query gives fewer rows
        // than the others.
        const std::vector<Texts> cols = {Stored(1, "CDT_TaxIdentifier", "CDT_TaxIdentifier"),
                                         Stored(1, "CDT_LastName", "CDT_TaxIdentifier"),
                                         Stored(1, "CDT_FirstNameMI", "CDT_TaxIdentifier"),
                                         Stored(1, "CDT_RepId", "CDT_TaxIdentifier")};
        Texts rows(cols[0].size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t c = 0; c < cols.size(); ++c) rows[i] += (c ? "|" : "") + cols[c].at(i);
        // Sorting by bytes gives one order for both backends: "_Unknown_" comes after "C-7", as an
        // underscore has a higher code than a capital letter.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Terms are joined with And, so a second call narrows what the first one lets through.
    void Filter(const char* name, TCompareTypes op, const char* value) {
        filters_.Add(std::make_unique<TImpFilter>(name, op, value, TAndOrType::aoAnd));
    }

    TFinEngineFactory saved_;
    // Declared before the engine and the front end, and so destroyed after them, since members go
    // in reverse order of declaration.
    std::unique_ptr<TFieldImpSpecList> specs_;
    StringList rules_;
    TImpFilterList filters_;
    std::string path_;
    std::string error_;
    std::unique_ptr<TGenericImport> engine_;
    std::unique_ptr<TGenImport> front_;
};

// ---- one line into one work record

TEST_P(GenImportDb, ColumnsHoldingBlanksStayWholeQuotedOrNotAndTabsSplitUnderNumberNine) {
    // The first five cases leave out the last member and expect "A1|B C|IBM". In the others an
    // empty description is staged as a single blank, while an empty account number is staged as
    // empty text.
    struct Case {
        const char* delimiter;
        const char* line;
        const char* staged = "A1|B C|IBM";
    } cases[] = {{",", "A1,\"B C\",IBM"},
                 {",", "A1,B C,IBM"},
                 {"#9", "A1\tB C\tIBM"},
                 {",", "A1,'B C',IBM"},
                 {"", "A1,\"B C\",IBM"},
                 // empty columns keep their place between tabs as between commas
                 {"#9", "A1\t\tIBM", "A1| |IBM"},
                 {"#9", "\tB C\tIBM", "|B C|IBM"},
                 {",", "A1,,IBM", "A1| |IBM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Layout l;
        // "#9" stands for the tab by its character number, and an empty delimiter still splits at
        // commas, as the fifth case shows.
        l.delimiter = c.delimiter;
        TGenericImport& e = Engine(l, {{"ATB_BrokerDealerAcctNo", 1}, {"ATB_Description", 2}, {"ATB_Symbol", 3}});
        e.ImportFixedOrDelimitedData(c.line, "data");
        EXPECT_EQ(Staged({atbf::BrokerDealerAcctNo, atbf::Description, atbf::Symbol}), Texts{c.staged});
    }
}

// Each field comes from its positions once, also when its format asks for more work.
TEST_P(GenImportDb, TheFixedLayoutTakesEachFieldFromItsPositions) {
    Layout l;
    l.format = TImportTypes::imFixed;
    // Positions count from 1. In the line below BUY fills 1 to 3, the symbol 4 to 8, the
    // description 9 to 20 and the quantity 21 to 28. The symbol's two trailing blanks are dropped,
    // and ALLOWSPACES goes with the description, whose inner blank is kept.
    TGenericImport& e = Engine(l, {{"ATB_TAC", 0, "", "", "", 1, 3},
                                   {"ATB_Symbol", 0, "", "", "", 4, 5},
                                   {"ATB_Description", 0, "", "ALLOWSPACES", "", 9, 12},
                                   {"ATB_Quantity", 0, "", "1,000.00", "", 21, 8}});
    e.ImportFixedOrDelimitedData("BUYIBM  Some Company1,234.50", "data");
    EXPECT_EQ(Staged({atbf::TAC, atbf::Symbol, atbf::Description}), Texts{"BUY|IBM|Some Company"});
    EXPECT_NEAR(StagedNumber(atbf::Quantity), 1234.5, 1e-9);
}

TEST_P(GenImportDb, NumbersFollowTheirFormatFactorReciprocalAndDefaultOfOne) {
    // The quotes inside a value keep it in one column, as its comma would otherwise split it.
    // Parentheses make a number negative, "x100" multiplies 2.5 to 250, "-" turns 7 into -7, and
    // "1/X" turns 4 into 0.25 but leaves a 0 price factor at 0 instead of dividing by it.
    struct Case {
        const char* field;
        const char* value;
        const char* fmt;
        double stored;
    } cases[] = {
        {"ATB_Quantity", "\"(1,234.50)\"", "1,000.00", -1234.5},
        {"ATB_Amount", "\"(1,234.50)\"", "1,000.00", -1234.5},
        {"ATB_Quantity", "\"1.234,5\"", "1.000,00", 1234.5},
        {"ATB_Quantity", "2.5", "x100", 250},
        {"ATB_Quantity", "7", "-", -7},
        {"ATB_PriceFactor", "4", "1/X", 0.25},
        {"ATB_PriceFactor", "0", "1/X", 0},
        {"ATB_XRate", "0", "1/X", 1},  // the exchange rate defaults to 1
        {"ATB_XRate", "0", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value + " " + c.fmt);
        TGenericImport& e = Engine({}, {{"ATB_Symbol", 1}, {c.field, 2, "", c.fmt}});
        e.ImportFixedOrDelimitedData(std::string("IBM,") + c.value, "data");
        // The case holds the column's name, and the staged record is read by id, hence the
        // look-up.
        EXPECT_NEAR(StagedNumber(FieldIdByName(kATB, c.field)), c.stored, 1e-9);
    }
    // A number in its format's separators is no zero that the "@=" column replaces; a real zero is.
    for (const auto& [line, stored] : {std::pair{"IBM,\"1.234,5\",9", 1234.5}, std::pair{"IBM,0,9", 9.0}}) {
        SCOPED_TRACE(line);
        // In the default, "@=3" names source column 3, the 9 that ends both lines. The quotes
        // around 1.234,5 keep its decimal comma from being taken as a delimiter.
        TGenericImport& e = Engine({}, {{"ATB_Symbol", 1}, {"ATB_Quantity", 2, "@=3", "1.000,00"}});
        e.ImportFixedOrDelimitedData(line, "data");
        EXPECT_NEAR(StagedNumber(atbf::Quantity), stored, 1e-9);
    }
}

TEST_P(GenImportDb, GuessedDateFormatsHoldForOneLineAndTheNextLineGuessesAgain) {
    // The specs name column 2 before column 1, so the dates must follow the source column and not
    // the order of the fields. The first line is written year first and the second month first: a
    // format kept from the first line could not read the second.
    TGenericImport& e = Engine({}, {{"ATB_AuxDate", 2, "", "guess"}, {"ATB_ExecDate", 1, "", "guess"}});
    e.ImportFixedOrDelimitedData("2024-03-05,2024-03-07", "data");
    e.ImportFixedOrDelimitedData("04/05/2024,04/07/2024", "data");
    TWrkRec w(*e.FsvOps->DatOps(), kATB);
    w.First();
    EXPECT_EQ(w.TFldValue(atbf::ExecDate).AsDate(), EncodeDate(2024, 3, 5));
    EXPECT_EQ(w.TFldValue(atbf::AuxDate).AsDate(), EncodeDate(2024, 3, 7));
    w.Next();
    EXPECT_EQ(w.TFldValue(atbf::ExecDate).AsDate(), EncodeDate(2024, 4, 5));
    EXPECT_EQ(w.TFldValue(atbf::AuxDate).AsDate(), EncodeDate(2024, 4, 7));
}

TEST_P(GenImportDb, ActionCodeRulesSeeTheQuantityOnlyWhenItComesAfterTheCode) {
    // The list opens with the field's name, goes on with its rules and closes them with a line of
    // asterisks. What follows that line is no rule of the field.
    const std::vector<std::string> rules = {"ATB_TAC", "B=BUY{Q>}", "B=SLL{Q<}", "****", "CalcCommissions"};
    struct Case {
        bool quantityAfter;
        const char* quantity;
        // A quantity of 0 satisfies {Q>} and gives BUY. With the quantity's spec before the
        // code's, even -5 gives BUY, since the condition does not see it and the first rule is
        // taken.
        const char* tac;
    } cases[] = {{true, "0", "BUY"}, {true, "-5", "SLL"}, {false, "-5", "BUY"}, {true, "12", "BUY"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + (c.quantityAfter ? " after" : " before"));
        Layout l;
        l.rules = rules;
        std::vector<F> fields = {{"ATB_TAC", 1}, {"ATB_Quantity", 2}};
        // Only the order of the specs changes. The code still comes from column 1 and the quantity
        // from column 2 of the same line.
        if (!c.quantityAfter) std::swap(fields[0], fields[1]);
        TGenericImport& e = Engine(l, fields);
        e.ImportFixedOrDelimitedData(std::string("B,") + c.quantity, "data");
        EXPECT_EQ(Staged({atbf::TAC}), Texts{c.tac});
    }
    // A text condition tests the data line; without a matching line the value stays.
    Layout l;
    // Both rules match DV and the first that holds wins, so the rule with the condition has to
    // stand before the general one. "CASH REINV" gives DV+, plain "CASH" falls through to DIV, and
    // XX matches neither.
    l.rules = {"ATB_TAC", "D*=DV+{TEXT=REINV}", "D*=DIV", "****"};
    TGenericImport& e = Engine(l, {{"ATB_TAC", 1}, {"ATB_Description", 2}});
    e.ImportFixedOrDelimitedData("DV,CASH REINV", "data");
    e.ImportFixedOrDelimitedData("DV,CASH", "data");
    e.ImportFixedOrDelimitedData("XX,CASH", "data");
    EXPECT_EQ(Staged({atbf::TAC}), (Texts{"DV+", "DIV", "XX"}));
}

TEST_P(GenImportDb, DefaultsSkipRulesAndTheSourceColumnWarning) {
    // Each field shows a different case. The rep id has neither column nor default and takes the
    // importing user in capitals. The description names column 5 of two-column lines, and
    // "skip=TEST" drops the line whose account is TEST9.
    TGenericImport& e = Engine({}, {{"ATB_Symbol", 1},
                                    {"ATB_RepID", 0},
                                    {"ATB_Description", 5},
                                    {"ATB_BrokerDealerAcctNo", 2, "", "", "skip=TEST"}});
    e.ImportFixedOrDelimitedData("IBM,A1", "data");
    e.ImportFixedOrDelimitedData("ORCL,TEST9", "data");
    e.ImportFixedOrDelimitedData("MSFT,A2", "data");
    EXPECT_EQ(Staged({atbf::Symbol, atbf::RepID, atbf::BrokerDealerAcctNo}), (Texts{"IBM|TESTER|A1", "MSFT|TESTER|A2"}));
    // Three lines lack the column, yet the warning is given once. The field has no default: with
    // one, a short line ends the import with an exception, as the test of bad input shows.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Warning: ATB_Description Source Col. does not exist in data"), 1);
}

// ---- the pass

TEST_P(GenImportDb, TheHeaderAccountBecomesEveryRecordsAccountCompletedToAStoredNumber) {
    Layout l;
    l.start = "DATA";
    l.end = "END";
    // The account stands above the start tag, so it is taken from lines that are not themselves
    // imported. Only the word after the label counts: 4471, without the X behind it.
    const std::string text = "REPORT\r\nACCOUNT: 4471 X\r\nDATA\r\nBUY,IBM,10\r\nSLL,ORCL,5 END\r\nBUY,MSFT,1\r\n";
    // Here "@=" is followed by a label to look for in the header, where "@=3" elsewhere names a
    // source column.
    const std::vector<F> fields = {{"ATB_TAC", 1}, {"ATB_Symbol", 2}, {"ATB_Quantity", 3},
                                   {"ATB_ClientAccountNumber", 0, "@=ACCOUNT:"}, {"ATB_BrokerDealerAcctNo", 0, "C1"},
                                   {"ATB_ExecDate", 0, "3/1/2024"}};
    ASSERT_TRUE(Import(l, fields, text));
    // the tag line is not imported, the end tag's line is and ends the reading
    EXPECT_EQ(Stored(kATB, "ATB_Symbol", "ATB_Symbol"), (Texts{"IBM", "ORCL"}));
    EXPECT_EQ(Stored(kATB, "ATB_ClientAccountNumber", "ATB_Symbol"), (Texts{"4471", "4471"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "EndTag Found : END"), log.end());

    // With this account stored, the header's 4471 can be completed to ZX-4471. In the first run no
    // account ended in it and the number was used as read.
    Insert(3, {{"ADT_ClientAccountNumber", "ZX-4471"}, {"ADT_TaxIdentifier", "T1"}});
    // The rows of the first run are removed, so that the second look at the table sees only the
    // rows with the completed number.
    db.Execute("DELETE FROM " + std::string(RecTypeTableName(kATB)));
    ASSERT_TRUE(Import(l, fields, text));
    EXPECT_EQ(Stored(kATB, "ATB_ClientAccountNumber", "ATB_Symbol"), (Texts{"ZX-4471", "ZX-4471"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "HdrAcctNumber=ZX-4471"), log.end());
}

TEST_P(GenImportDb, ATagWithAPositionMustStartThere) {
    // The tag text is followed by the position where it must begin, counted from 1. "x DATA" has
    // DATA at 3, so the IBM line after it is passed over. "SLL,ORCL,END" has END at 10 and does
    // not end the block. "BUY,ENDX" has it at 5, so that line is imported as the last one.
    Layout l;
    l.start = "DATA@1";
    l.end = "END@5";
    const std::vector<F> fields = {{"ATB_TAC", 1}, {"ATB_Symbol", 2}, {"ATB_BrokerDealerAcctNo", 0, "C1"},
                                   {"ATB_ExecDate", 0, "3/1/2024"}};
    ASSERT_TRUE(Import(l, fields, "x DATA\r\nBUY,IBM\r\nDATA\r\nSLL,ORCL,END\r\nBUY,ENDX\r\nSLL,AAPL\r\n"));
    EXPECT_EQ(Stored(kATB, "ATB_Symbol", "ATB_Symbol"), (Texts{"ENDX", "ORCL"}));
}

TEST_P(GenImportDb, APriceFileWithoutSymbolColumnTakesItsNameAndTypesThirteenAndFourteenAreRefused) {
    // History rows of a symbol that is no security are dropped by the post-processing.
    Insert(kSLF, {{"SLF_Symbol", "IBM"}});
    Layout l;
    l.rectype = kSPH;
    // The symbol has neither a column nor a default, so it comes from the file's name: ibm.csv
    // gives IBM, in capitals, on both rows.
    ASSERT_TRUE(Import(l, {{"SPH_Symbol", 0}, {"SPH_Date", 1, "", "mm/dd/yyyy"}, {"SPH_Close", 2}},
                       "03/01/2024,101.5\r\n03/04/2024,102\r\n", "ibm.csv"));
    EXPECT_EQ(Stored(kSPH, "SPH_Symbol", "SPH_Date"), (Texts{"IBM", "IBM"}));
    for (std::uint8_t type : {std::uint8_t{13}, std::uint8_t{14}}) {
        l.rectype = type;
        // The refusal is looked for as the second line from the end. Clearing the log first makes
        // sure that the line belongs to this type's import and not to the one before.
        log.clear();
        EXPECT_FALSE(Import(l, {}, "x\r\n"));
        EXPECT_EQ(log.at(log.size() - 2),
                  "This table type cannot imported since these record types must be computed from other data");
    }
}

TEST_P(GenImportDb, AManualFieldLocksTheSecuritysDescriptionAgainstLaterImports) {
    Layout l;
    l.rectype = kSLF;
    // "manual" in the format marks the description as set by hand. The first import still stores
    // it, and with it sets bit 7 of the security's control bits, which keeps later imports off the
    // description while the security type goes on changing.
    const std::vector<F> fields = {{"SLF_Symbol", 1}, {"SLF_Description", 2, "", "manual"}, {"SLF_SecType", 3}};
    ASSERT_TRUE(Import(l, fields, "IBM,Intl Business,EQ\r\n"));
    EXPECT_EQ(Stored(kSLF, "SLF_Description", "SLF_Symbol"), Texts{"Intl Business"});
    // Only bit 7 is compared, as the column holds other bits too.
    EXPECT_EQ(std::stoi(Stored(kSLF, "SLF_ProgCtrlBits", "SLF_Symbol").at(0)) & (1 << 7), 1 << 7);
    ASSERT_TRUE(Import(l, fields, "IBM,Renamed,ETF\r\n"));
    EXPECT_EQ(Stored(kSLF, "SLF_Description", "SLF_Symbol"), Texts{"Intl Business"});
    EXPECT_EQ(Stored(kSLF, "SLF_SecType", "SLF_Symbol"), Texts{"ETF"});
}

TEST_P(GenImportDb, FiltersKeepTheRecordsThatPassAndAQuoteInAValueStaysInsideItsTerm) {
    // The last two values would close the quoted text and add an "or" that is true for both rows
    // if they were spliced into the condition as they stand. Treated as plain text they equal no
    // code, so no row is kept. The two spellings differ in the case of "or".
    struct Case {
        const char* value;
        Texts kept;
    } cases[] = {{"SLL", {"ORCL"}}, {"X' or ATB_TAC <> 'X", {}}, {"X' Or ATB_TAC <> 'X", {}}};
    const std::vector<F> fields = {{"ATB_TAC", 1}, {"ATB_Symbol", 2}, {"ATB_BrokerDealerAcctNo", 0, "C1"},
                                   {"ATB_ExecDate", 0, "3/1/2024"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(kATB)));
        // Terms add up under And, so without this the SLL term of the first case would still hold
        // in the later ones.
        filters_.Clear();
        Filter("ATB_TAC", TCompareTypes::ct_equal, c.value);
        ASSERT_TRUE(Import({}, fields, "BUY,IBM\r\nSLL,ORCL\r\n"));
        EXPECT_EQ(Stored(kATB, "ATB_Symbol", "ATB_Symbol"), c.kept);
    }
}

// ---- bad input: nothing written

TEST_P(GenImportDb, BadInputIsReportedAndWritesNothing) {
    // The description has a default besides its column. That is what makes a line without a third
    // column fail, where a field without a default only causes a warning.
    const std::vector<F> fields = {{"ATB_TAC", 1}, {"ATB_Symbol", 2}, {"ATB_Description", 3, "none"},
                                   {"ATB_BrokerDealerAcctNo", 0, "C1"}, {"ATB_ExecDate", 0, "3/1/2024"}};
    // Runs the query anew on each call, so every check below sees the table as the latest import
    // left it.
    const auto atbRows = [&] { return Stored(kATB, "ATB_Symbol", "ATB_Symbol").size(); };

    // a missing file
    front_ = std::make_unique<TGenImport>(
        nullptr, [this](TObject*, const std::string& line) { log.push_back(line); }, nullptr, &db);
    // Import() would write the file first. The case of a missing file therefore sets up the front
    // end by hand, with empty rules and specs and a path that was never written.
    rules_.Clear();
    specs_ = std::make_unique<TFieldImpSpecList>();
    front_->InitializeImport(kATB, TImportTypes::imDelimited, TAltDateSources::asInRecord, "", ",", "", "", "", "",
                             rules_, filters_, *specs_, folder_.Path("gone.csv"), "tester");
    EXPECT_FALSE(front_->PerformGenImports(TImportTypes::imDelimited, error_));
    EXPECT_NE(std::find(log.begin(), log.end(), folder_.Path("gone.csv") + " not found on server."), log.end());

    // a line short of a column whose field has a default
    try {
        // The second line has two columns and the description wants a third. The first line is
        // complete, so the empty table afterwards shows that a failure discards the records
        // already staged, not just the one at fault.
        Import({}, fields, "BUY,IBM,first\r\nSLL,ORCL\r\n");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("List index out of bounds"), std::string::npos) << e.what();
    }
    // Import() had stored the front end before it threw, so it can still be asked, and it has let
    // go of its engine.
    EXPECT_EQ(front_->AGenImportObj, nullptr);
    EXPECT_EQ(atbRows(), 0u);

    // no line holds the start tag
    Layout tagged;
    tagged.start = "DATA";
    log.clear();
    // A file without its start tag counts as a pass with nothing to import: true, a line in the
    // log and no rows.
    EXPECT_TRUE(Import(tagged, fields, "BUY,IBM,x\r\n"));
    EXPECT_NE(std::find(log.begin(), log.end(), "Start Tag not found"), log.end());
    EXPECT_EQ(atbRows(), 0u);

    // a filter term on a column the blotter lacks: refused before the file is read
    Filter("ATB_Nothing", TCompareTypes::ct_equal, "1");
    // This case comes last because its filter stays in filters_. The log is cleared so that the
    // search for a line starting with "Importing " does not find one from an earlier import.
    log.clear();
    EXPECT_FALSE(Import({}, fields, "BUY,IBM,x\r\n"));
    EXPECT_NE(error_.find("ATB_Nothing"), std::string::npos) << error_;
    EXPECT_NE(std::find(log.begin(), log.end(), error_), log.end());
    EXPECT_EQ(std::find_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("Importing "); }),
              log.end());
    EXPECT_EQ(atbRows(), 0u);
}

TEST_P(GenImportDb, ALineInCodePage1252IsStoredAsUtf8) {
    const std::vector<F> fields = {{"ATB_TAC", 1}, {"ATB_Symbol", 2}, {"ATB_Description", 3},
                                   {"ATB_BrokerDealerAcctNo", 0, "C1"}, {"ATB_ExecDate", 0, "3/1/2024"}};
    // The encoding is settled line by line. In the first line the byte E9 is followed by a plain
    // letter, which is not valid UTF-8, so it becomes C3 A9. The second line already holds C3 A9
    // and is not converted twice. In such literals a hex escape runs on over hex digits, so no
    // letter from a to f may follow one directly.
    ASSERT_TRUE(Import({}, fields, "BUY,IBM,Soci\xE9t\xE9 G\xE9n\xE9rale\r\nBUY,ORCL,Caf\xC3\xA9\r\n"));
    EXPECT_EQ(Stored(kATB, "ATB_Description", "ATB_Symbol"),
              (Texts{"Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale", "Caf\xC3\xA9"}));
}

// Tests of this fixture further down run under this line too. A derived fixture is a suite of its
// own and needs its own line, as the two at the end have.
QV_BOTH_BACKENDS(GenImportDb);

// ---- merging clients and accounts into their tables

TEST_P(GenImportDb, ImportedAccountsEditTheirRowsAndNewOnesBringTheirClients) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_LastName", "Smith"}});
    // Bit 4 of the control flags is what locks the title of A-1. A-2 has no such flag, so its
    // title can be renamed.
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_AccountTitle", "Kept Title"},
               {"ADT_ShortAccountName", "Old1"}, {"ADT_ProgCtrlFlags", 1 << 4}});
    Insert(3, {{"ADT_ClientAccountNumber", "A-2"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_AccountTitle", "Old Title"},
               {"ADT_ShortAccountName", "Old2"}, {"ADT_NoBatch", true}, {"ADT_IsTaxDeferred", true}});
    Layout l;
    l.rectype = 3;
    const std::vector<F> fields = {{"ADT_ClientAccountNumber", 1}, {"ADT_TaxIdentifier", 2},
                                   {"ADT_AccountTitle", 3, "", "ALLOWSPACES"}, {"ADT_ShortAccountName", 4}};
    ASSERT_TRUE(Import(l, fields,
                       "A-1,C-9,New Title,S1\r\n"  // the stored client stays, the title is locked
                       "A-2,,Renamed,\r\n"         // empty columns leave their values
                       "A-3,C-7,Third,S3\r\n"      // a new account of a new client
                       "A-4,,Fourth,S4\r\n"      // a new account without client
                       "*,C-1,Any,S0\r\n"));     // names no single account: passed over
    // The values are ordered by account number, from A-1 to A-4. The NULLs of A-1 are columns that
    // were never set and that the import left so, while the two new accounts get False.
    struct Row {
        const char* column;
        Texts values;
    } rows[] = {{"ADT_ClientAccountNumber", {"A-1", "A-2", "A-3", "A-4"}},
                {"ADT_TaxIdentifier", {"C-1", "C-1", "C-7", "_Unknown_"}},
                {"ADT_AccountTitle", {"Kept Title", "Renamed", "Third", "Fourth"}},
                {"ADT_ShortAccountName", {"S1", "Old2", "S3", "S4"}},
                // flags the file does not hold keep their stored values
                {"ADT_NoBatch", {"NULL", "True", "False", "False"}},
                {"ADT_IsTaxDeferred", {"NULL", "True", "False", "False"}}};
    for (const Row& r : rows) EXPECT_EQ(Stored(3, r.column, "ADT_ClientAccountNumber"), r.values) << r.column;
    // the added clients carry placeholder names and the importing user as their representative
    const std::string user = Ops().UserId();
    // C-9 is missing because A-1 keeps its stored client, so the id in the file is never needed.
    // C-1 stays as it was, without a representative.
    EXPECT_EQ(ClientRows(), (Texts{"C-1|Smith|NULL|NULL", "C-7|xx|xx|" + user, "_Unknown_|xx|xx|" + user}));
    for (const char* line : {"Doing recs A-3", "Adding Client Record: C-7", "ClientIdStr blank ",
                             "Adding Client Record: _Unknown_"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_EQ(std::count(log.begin(), log.end(), "Adding Client Record: C-1"), 0);
}

TEST_P(GenImportDb, ImportedClientsEditTheirRowsAndMissingOnesAreAdded) {
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}, {"CDT_LastName", "Smith"}, {"CDT_FirstNameMI", "Ann"}});
    Layout l;
    l.rectype = 1;
    const std::vector<F> fields = {{"CDT_TaxIdentifier", 1}, {"CDT_LastName", 2}, {"CDT_FirstNameMI", 3}};
    // The empty first name of C-1 leaves Ann in place. Clients imported from their own file get no
    // representative, unlike those added for the sake of an account.
    ASSERT_TRUE(Import(l, fields, "C-1,Jones,\r\nC-2,Brown,Bob\r\nC-3,Green,Cy\r\n"));
    EXPECT_EQ(ClientRows(), (Texts{"C-1|Jones|Ann|NULL", "C-2|Brown|Bob|NULL", "C-3|Green|Cy|NULL"}));
}

// ---- history tables and symbol look-ups

TEST_P(GenImportDb, APriceFileUpdatesTheStatisticsOfEachDistinctSymbolOnce) {
    for (const char* symbol : {"IBM", "ORCL"}) Insert(kSLF, {{"SLF_Symbol", symbol}});
    Layout l;
    l.rectype = kSPH;
    // The lower-case ibm must be stored and counted as IBM, and ORCL stands in two rows to show
    // that its statistics are updated once.
    ASSERT_TRUE(Import(l, {{"SPH_Symbol", 1}, {"SPH_Date", 2, "", "mm/dd/yyyy"}, {"SPH_Close", 3}},
                       "ORCL,05/16/2024,120\r\nibm,05/16/2024,101.5\r\nORCL,05/17/2024,121\r\n"));
    EXPECT_EQ(Stored(kSPH, "SPH_Symbol", "SPH_Date, SPH_Symbol"), (Texts{"IBM", "ORCL", "ORCL"}));
    Texts updated;
    // The log is walked in order, so an update line found before "xfer done" means that the
    // statistics ran before the rows were in the table.
    bool afterXfer = false;
    for (const std::string& line : log) {
        if (line == "xfer done") afterXfer = true;
        if (line.starts_with("Updating Sec. Statistic records for ")) {
            EXPECT_TRUE(afterXfer) << line;
            // The symbol is what follows the last blank of the line. The list checked below is in
            // symbol order, though ORCL comes first in the file.
            updated.push_back(line.substr(line.rfind(' ') + 1));
        }
    }
    EXPECT_EQ(updated, (Texts{"IBM", "ORCL"}));
}

TEST_P(GenImportDb, LongSymbolsAreLookedUpByTheirAlternateColumnOrShrunkToAnOptionSymbol) {
    Insert(kSLF, {{"SLF_Symbol", "IBM"}, {"SLF_Cusip", "459200101"}, {"SLF_ISIN", "US4592001014"},
                  {"SLF_SEDOL", "2005973A"}});
    // The format names the column to search, in any letter case. The ISIN case with a Cusip value
    // finds nothing, which shows that the other identifiers are not tried.
    struct Case {
        const char* fmt;
        const char* value;
        const char* symbol;
    } cases[] = {
        {"SLF_Cusip", "459200101", "IBM"},   {"slf_isin", "US4592001014", "IBM"}, {"SLF_SEDOL", "2005973A", "IBM"},
        {"SLF_Cusip", "999999999", "999999999"},  // no such security: the value stays
        {"SLF_ISIN", "459200101", "459200101"},   // looked up in the column the format names
        {"", "459200101", "459200101"},           // no format, no look-up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fmt) + " " + c.value);
        TGenericImport& e = Engine({}, {{"ATB_Symbol", 1, "", c.fmt}});
        e.ImportFixedOrDelimitedData(c.value, "data");
        EXPECT_EQ(Staged({atbf::Symbol}), Texts{c.symbol});
    }
    // An option's long symbol is shrunk, and the security it names is added with the long text.
    const std::string option = "IBM   240621C00150000 EXTRA";
    // The expected symbol comes from the same function the importer offers for this, so the test
    // checks where the shrunk symbol ends up and not how it is spelled. The text is put in
    // capitals first, as symbols are.
    const std::string shrunk = NormalizeImportOptionSymbol(UpperCase(option), false, "");
    ASSERT_LE(shrunk.size(), 15u);
    TGenericImport& e = Engine({}, {{"ATB_Symbol", 1, "", "shrink"}});
    e.ImportFixedOrDelimitedData(option, "data");
    EXPECT_EQ(Staged({atbf::Symbol}), Texts{shrunk});
    EXPECT_EQ(Stored(kSLF, "SLF_Symbol", "SLF_Symbol"), (Texts{"IBM", shrunk}));
}

// ---- transactions through the valuation engine

class GenImportEngineDb : public GenImportDb {
protected:
    void SetUp() override {
        // The engine is installed before the base fixture's SetUp, whose own saved factory is
        // therefore the engine's. TearDown unwinds in reverse: the base puts that one back, then
        // this class the one from before.
        savedEngine_ = GetFinEngineFactory();
        InstallEngine();
        GenImportDb::SetUp();
    }
    void TearDown() override {
        GenImportDb::TearDown();
        SetFinEngineFactory(savedEngine_);
    }

private:
    TFinEngineFactory savedEngine_;
};

TEST_P(GenImportEngineDb, TransactionsAreWrittenByTheEngineAndCounted) {
    // The transactions refer to these rows: the client owns the account, and account and security
    // share a currency.
    Insert(1, {{"CDT_TaxIdentifier", "C-1"}});
    Insert(3, {{"ADT_ClientAccountNumber", "A-1"}, {"ADT_TaxIdentifier", "C-1"}, {"ADT_BaseCurrency", "$"}});
    Insert(kSLF, {{"SLF_Symbol", "ACME"}, {"SLF_Currency", "$"}, {"SLF_PriceFactor", 1.0}});
    Layout l;
    l.rectype = 12;
    const std::vector<F> fields = {{"PTR_ClientAccountNumber", 1}, {"PTR_Symbol", 2}, {"PTR_TAC", 3},
                                   {"PTR_Quantity", 4}, {"PTR_Date", 5, "", "mm/dd/yyyy"}};
    ASSERT_TRUE(Import(l, fields, "A-1,ACME,BUY,10,05/16/2024\r\nA-1,ACME,BUY,20,05/17/2024\r\n"));
    // Both rows are in the table with the quantities of the file, and the log line below counts
    // the rows written against those read.
    EXPECT_EQ(Stored(12, "PTR_Quantity", "PTR_Date"), (Texts{"10", "20"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "2 of 2 records updated to DB"), log.end());
}

QV_BOTH_BACKENDS(GenImportEngineDb);

// ---- fund transactions through the engine's fund calculators

class GenImportFundDb : public GenImportDb {
protected:
    void SetUp() override {
        // The doubles first: the import library's store joins their factory.
        fake_ = std::make_unique<test::FakeEngineScope>();
        GenImportDb::SetUp();
    }
    void TearDown() override {
        // The base puts back the factory it found, which is the double's, so the double has to
        // live until then and is released afterwards.
        GenImportDb::TearDown();
        fake_.reset();
    }
    test::FakeEngineScript& Script() { return fake_->Script; }

private:
    std::unique_ptr<test::FakeEngineScope> fake_;
};

TEST_P(GenImportFundDb, EachImportedFundsCalculatorUpdatesItsRecordsAndAPlainAccountIsLogged) {
    // F1 and F2 keep fund accounts and so have a calculator, while A1 does not. That difference
    // decides both the NAV a row gets and whether its portfolio is updated or logged.
    for (const char* fund : {"F1", "F2"})
        Insert(3, {{"ADT_ClientAccountNumber", fund}, {"ADT_TaxIdentifier", "T1"}, {"ADT_FundAccounting", true}});
    Insert(3, {{"ADT_ClientAccountNumber", "A1"}, {"ADT_TaxIdentifier", "T1"}});
    // The calculator's NAV is fixed at 20 for any fund and day, so the quantities below can be
    // checked by hand.
    Script().FANAVprice = [](const std::string&, TDateTime, TacNum, double&, std::uint8_t&) { return 20.0; };
    Layout l;
    l.rectype = pftf::kRecType;
    const std::vector<F> fields = {{"PFT_PortfolioId", 1},         {"PFT_FAccountNum", 2}, {"PFT_Date", 3, "", "mm/dd/yyyy"},
                                   {"PFT_TAC", 4},                 {"PFT_Amount", 5},      {"PFT_NAVprice", 6}};
    ASSERT_TRUE(Import(l, fields,
                       "F2,P-1,05/13/2024,BUY,1000,0\r\n"   // the calculator's NAV
                       "A1,P-2,05/14/2024,BUY,100,0\r\n"    // no calculator: NAV 1
                       "F1,P-3,05/15/2024,SLL,-500,25\r\n"  // its own NAV
                       "F2,P-4,05/16/2024,BUY,300,0\r\n"));

    // Every row is written with the amounts, NAVs and quantities the post-processing gave it.
    const std::string order = "PFT_Date";
    EXPECT_EQ(Stored(pftf::kRecType, "PFT_PortfolioId", order), (Texts{"F2", "A1", "F1", "F2"}));
    EXPECT_EQ(Stored(pftf::kRecType, "PFT_FAccountNum", order), (Texts{"P-1", "P-2", "P-3", "P-4"}));
    EXPECT_EQ(Stored(pftf::kRecType, "PFT_Amount", order), (Texts{"-1000", "-100", "500", "-300"}));
    EXPECT_EQ(Stored(pftf::kRecType, "PFT_NAVprice", order), (Texts{"20", "1", "25", "20"}));
    // The quantity is the file's amount over the NAV: 1000 / 20 = 50, 100 / 1 = 100, -500 / 25 =
    // -20 and 300 / 20 = 15. It keeps the sign of the file's amount, while the stored amount has
    // it reversed.
    EXPECT_EQ(Stored(pftf::kRecType, "PFT_Quantity", order), (Texts{"50", "100", "-20", "15"}));
    // The flag's text differs with the way a column gives back a boolean, so both forms are
    // accepted.
    for (const std::string& perturbed : Stored(pftf::kRecType, "PFT_Perturbed", order))
        EXPECT_TRUE(perturbed == "1" || SameText(perturbed, "true")) << perturbed;

    // After the write, each fund portfolio's own calculator updates its records once; the portfolio
    // without fund accounting is named in the log instead.
    std::vector<std::string> updated;
    // The last argument of the recorded call is the portfolio. F2 has two rows in the file but is
    // expected once, and F1 comes first although F2 leads the file.
    for (const test::FakeEngineCall& c : Script().Named("UpdatePFrecsForImportedPFTrecs"))
        updated.push_back(c.Args.back().AsString());
    EXPECT_EQ(updated, (Texts{"F1", "F2"}));
    const auto logged = [&](const std::string& line) { return std::count(log.begin(), log.end(), line); };
    EXPECT_EQ(logged("TmpFAcalc=Nil for A1"), 1);
    EXPECT_EQ(logged("TmpFAcalc=Nil for F1") + logged("TmpFAcalc=Nil for F2"), 0);
    // If the transfer line were missing, its iterator would be the end of the log and the
    // comparison would fail, so this checks its presence as well as its place.
    const auto transfer = std::find(log.begin(), log.end(), "MoveWrkRecsToDB rectype=PFT_");
    const auto nil = std::find(log.begin(), log.end(), "TmpFAcalc=Nil for A1");
    EXPECT_LT(transfer, nil);
}

QV_BOTH_BACKENDS(GenImportFundDb);

}  // namespace
}  // namespace qv::genimport_test
