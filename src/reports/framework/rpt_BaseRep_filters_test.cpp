// The user filters of the main query (run against the table on both engines) and of the filled report
// data set, the security-list, note, position-list and master-account look-ups, valuation dates by
// account, group end values and the no-data behaviours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "platform/db/Connection.h"
#include "platform/db/MemDataSet.h"
#include "platform/db/Query.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv::rbf_test {
namespace {

// Runs the report's filters and look-ups against database tables and small in-memory data sets and
// compares what comes out. The FiltersDb fixture builds one report object per test, and its
// helpers set options, insert securities and run the condition lines on the engine, so a condition
// is checked both as text and by the rows it lets through. Cases within a test share that object
// and its tables, so what one case sets must be set again or cleared by the next. FiltersMem takes
// over the same fixture for the group totals and the no-data choices.
std::string Joined(const StringList* list) {
    if (!list) return "nil";
    std::string out;
    for (int i = 0; i < list->Count(); ++i) out += (i ? "|" : "") + (*list)[i];
    return out;
}

// The total keeps growing, so tests compare two readings. The cast throws if the clock in place is
// not the fake one.
std::int64_t SleptMs() { return dynamic_cast<FakeClock&>(TheClock()).TotalSleptMs(); }

class FiltersDb : public test::ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // tested here, or the report would be built without a working set-up.
        if (IsSkipped() || HasFatalFailure()) return;
        logic = MakeLogic();
    }
    // Overwrites an option that is already there, whatever its case, so later cases in a test
    // replace the earlier value instead of adding a second entry.
    void SetOption(const std::string& name, const Variant& value) {
        for (auto& [n, v] : dm.SplOptions)
            if (SameText(n, name)) {
                v = value;
                return;
            }
        Option(name, value);
    }
    // USD as the default currency lets a filter on GBP single out the one security that is given
    // it.
    void Security(const char* symbol, const char* type, const char* group = "", const char* currency = "USD") {
        Insert(19, {{"SLF_Symbol", symbol}, {"SLF_SecType", type}, {"SLF_Group", group}, {"SLF_Currency", currency}});
    }
    // The symbols of the table's rows that pass the extra condition lines.
    std::vector<std::string> Passing(int rectype, const StringList* lines) {
        const std::string sym(FieldNameById(rectype, rectype == rt::PTR ? ptrf::Symbol : ppof::Symbol));
        // The condition that is always true lets lines starting with " And " be appended as they
        // are, and the query also runs with none.
        std::string sql = "SELECT " + sym + " FROM " + std::string(RecTypeTableName(rectype)) + " WHERE 1=1";
        for (int i = 0; lines && i < lines->Count(); ++i) sql += (*lines)[i];
        Query q(&db);
        // Sorted, so that the expected lists do not depend on the order in which an engine returns
        // rows.
        q.SetSQL(sql + " ORDER BY " + sym);
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(Trim(q.Fields(0).AsString()));
        return out;
    }
    std::unique_ptr<test::RecordingReport> logic;
};

using Syms = std::vector<std::string>;

TEST_P(FiltersDb, SymbolAndAcctIdFiltersBecomeConditionsTheEngineRuns) {
    // Both tables get the same seven symbols, so a case can use either record type. XAB holds AB
    // but does not start with it, which tells AB% from %AB%, and O'NEIL tests the quoting.
    for (const auto& [sym, id] : std::vector<std::pair<const char*, const char*>>{
             {"ABC", "A1"}, {"AB", "B2"}, {"CAT", "A1"}, {"IBM", "B2"},
             {"MSFT", "A1"}, {"O'NEIL", "C3"}, {"XAB", "C3"}}) {
        Insert(12, {{"PTR_ClientAccountNumber", "T1"}, {"PTR_Symbol", sym}, {"PTR_AcctID", id}});
        Insert(14, {{"PPO_ClientAccountNumber", "T1"}, {"PPO_Symbol", sym}, {"PPO_AcctID", id}});
    }
    struct Case {
        int rectype;
        const char* symbols;
        const char* acctIds;
        const char* lines;  // "nil" for no list
        // Compared only when a list came back; it stays empty in the "nil" cases.
        Syms passing;
    };
    // The lines are compared letter by letter, down to the lower-case "like" of later patterns,
    // with '|' between two lines. The text x') OR ('1'='1 splits at its blanks into three quoted
    // items and finds no row. A lone '-' and a list of blanks give no condition, and record type 3
    // gets none at all.
    const Case cases[] = {
        {12, "LIKE=AB%, C%", "", " And ((PTR_Symbol LIKE 'AB%') Or (PTR_Symbol like 'C%'))", {"AB", "ABC", "CAT"}},
        {12, "-like=AB%", "", " And ((PTR_Symbol LIKE 'AB%'))", {"AB", "ABC"}},
        {12, "-IBM,MSFT", "", " And (PTR_Symbol NOT IN ('IBM','MSFT'))", {"AB", "ABC", "CAT", "O'NEIL", "XAB"}},
        {14, "IBM, MSFT // the big two", "", " And (PPO_Symbol IN ('IBM','MSFT'))", {"IBM", "MSFT"}},
        {12, "IBM // x", "", " And (PTR_Symbol IN ('IBM'))", {"IBM"}},
        {12, "O'NEIL", "", " And (PTR_Symbol IN ('O''NEIL'))", {"O'NEIL"}},
        {12, "\"O'NEIL\", \"IBM\"", "", " And (PTR_Symbol IN ('O''NEIL','IBM'))", {"IBM", "O'NEIL"}},
        {12, "x') OR ('1'='1", "", " And (PTR_Symbol IN ('x'')','OR','(''1''=''1'))", {}},
        {12, "", "A1,C3", " And (ptr_acctid IN ('A1','C3'))", {"ABC", "CAT", "MSFT", "O'NEIL", "XAB"}},
        {14, "", "-A1", " And (PPO_AcctID NOT IN ('A1'))", {"AB", "IBM", "O'NEIL", "XAB"}},
        {14, "LIKE=%AB%", "-A1", " And ((PPO_Symbol LIKE '%AB%'))| And (PPO_AcctID NOT IN ('A1'))", {"AB", "XAB"}},
        {12, "-", "", "nil", {}},
        {12, "", "-", "nil", {}},
        {14, "", "\"\", ", "nil", {}},
        {12, "", "", "nil", {}},
        {3, "IBM", "A1", "nil", {}},
        {3, "", "A1", "nil", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbols) + " / " + c.acctIds);
        // Both options are set for every case, since an empty text has to clear what the case
        // before left.
        SetOption("ces_SymbolFilter", c.symbols);
        SetOption("ces_AcctIdFilter", c.acctIds);
        // Emptied so that the log checks below see this case's messages alone.
        dm.Progress.clear();
        auto lines = logic->GetMoreSQLStuffForSymbolsAndAcctId(static_cast<std::uint8_t>(c.rectype));
        EXPECT_EQ(Joined(lines.get()), c.lines);
        if (lines) {
            EXPECT_EQ(Passing(c.rectype, lines.get()), c.passing);
        }
        // The first character tells whether the option is filled. A lone '-' is logged although it
        // gives no condition, while record type 3 returns before the log.
        EXPECT_EQ(DmLogged("SYMBOLS FILTER ACTIVE!! : "), *c.symbols && c.rectype != 3);
        EXPECT_EQ(DmLogged("ACCT_ID FILTER ACTIVE!! : "), *c.acctIds && c.rectype != 3);
    }
}

// Position rows of the report data set: symbol, account id and a break column of its own.
std::unique_ptr<MemDataSet> PositionRows(const std::vector<std::vector<std::string>>& rows) {
    auto ds = std::make_unique<MemDataSet>();
    ds->AddFieldDef("ppo_symbol", ftString, 17);
    ds->AddFieldDef("ppo_acctid", ftString, 10);
    ds->AddFieldDef("slf_GrpType", ftString, 10);
    ds->CreateDataSet();
    for (const auto& r : rows) {
        ds->Append();
        // Filled by position, so the strings of a row must follow the order of the field
        // definitions above.
        for (int i = 0; i < 3; ++i) ds->Fields(i).SetAsString(r[static_cast<std::size_t>(i)]);
        ds->Post();
    }
    ds->First();
    return ds;
}

// An empty text gives an empty list, not a null one, so the cases also cover lists that exist but
// hold nothing.
std::unique_ptr<StringList> Types(const char* commaText) {
    auto l = std::make_unique<StringList>();
    l->SetCommaText(commaText);
    return l;
}

TEST_P(FiltersDb, TypeAndAcctIdFiltersDeleteRowsOfTheDataSet) {
    // IBM and VOD share the type EQ but not the currency, so the type exclusion takes both and the
    // currency exclusion VOD alone.
    Security("IBM", "EQ", "TECH");
    Security("AGG", "BD", "CORE");
    Security("VOD", "EQ", "TEL", "GBP");
    Security("CASH", "MM");
    // The first report field that counts as a classification, so a break on it is a break by type.
    constexpr int kSecTypeBreak = 123;
    struct Case {
        const char* what;
        const char* excluded;
        const char* included;
        const char* acctFilter;
        bool breakByType;  // rows carry their group's type, which wins over the security list
        // In row order; IBM appears twice because the data set holds two IBM rows.
        Syms kept;
        // One entry per row deleted by an exclusion, each ending in "; ". Rows removed by an
        // inclusion leave it empty.
        const char* excludedSymbols;
    };
    // The rows come as IBM, AGG, VOD, CASH, IBM. Excluding EQ by the security list removes the
    // first, third and fifth. Compared by the group's type the first IBM row stays, because its
    // group says BD, and only VOD and the last IBM row go.
    const Case cases[] = {
        {"exclusions by security type", "EQ", "", "", false, {"AGG", "CASH"}, "IBM; VOD; IBM; "},
        {"an exclusion by currency", "GBP", "", "", false, {"IBM", "AGG", "CASH", "IBM"}, "VOD; "},
        {"inclusions keep matches only", "", "BD,MM", "", false, {"AGG", "CASH"}, ""},
        {"exclusions beat inclusions", "MM", "EQ", "", false, {"IBM", "AGG", "VOD", "IBM"}, "CASH; "},
        {"the group's type is compared", "EQ", "", "", true, {"IBM", "AGG", "CASH"}, "VOD; IBM; "},
        {"an account-id exclusion", "", "", "-\"A1\", C3 // old custody", false, {"AGG", "VOD"}, "IBM; CASH; IBM; "},
        {"an account-id inclusion deletes nothing", "", "", "A1", false, {"IBM", "AGG", "VOD", "CASH", "IBM"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logic->PrimeTableType = 14;
        logic->ExcludedTypesList = Types(c.excluded);
        logic->IncludedTypesList = Types(c.included);
        // The report appends to this text and does not reset it during the pass, so it has to
        // start empty.
        logic->ExcludedSymbols.clear();
        SetOption("ces_AcctIdFilter", c.acctFilter);
        auto* brk = logic->BreakList.ObjectAs<TBreakObj>(0);
        // A break on rf_a is no classification, which sends the comparison to the security list.
        brk->BreakFldName = c.breakByType ? "slf_GrpType" : "rf_a";
        // The name at this index is what ties the break to report field 123. It is emptied in the
        // other cases, so that a former case does not linger.
        logic->FldNameList->Put(kSecTypeBreak, c.breakByType ? "slf_GrpType" : "");
        if (c.breakByType) {
            auto entry = std::make_unique<TFldNameObj>();
            entry->FldType = ftString;
            // Names the data set column from which the report field's value is read.
            entry->DBFldName = "slf_GrpType";
            logic->FldNameList->PutObject(kSecTypeBreak, entry.release());
        }
        // Fresh rows for each case, because the former one deleted some.
        logic->SetRptDataSet(PositionRows({{"IBM", "A1", "BD"},
                                           {"AGG", "B2", "BD"},
                                           {"VOD", "B2", "EQ"},
                                           {"CASH", "A1", "MM"},
                                           {"IBM", "A1", "EQ"}}));
        const std::int64_t slept = SleptMs();
        logic->MassageRptDataSetForSecTypes();
        Syms kept;
        TADODataSet* ds = logic->GetRptDataSet();
        for (ds->First(); !ds->Eof(); ds->Next()) kept.push_back(ds->FieldByName("ppo_symbol").AsString());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(logic->ExcludedSymbols, c.excludedSymbols);
        const bool typePass = *c.excluded || *c.included;
        const bool acctPass = *c.acctFilter == '-';
        // A pass sleeps 1 ms per row visited, deleted or not, so five rows cost 5 ms. The sum
        // holds because no case runs both passes; a second one would find fewer rows.
        EXPECT_EQ(SleptMs() - slept, (typePass ? 5 : 0) + (acctPass ? 5 : 0));
    }
    // Reports of other record types are left alone.
    logic->PrimeTableType = 3;
    logic->ExcludedTypesList = Types("EQ");
    logic->SetRptDataSet(PositionRows({{"IBM", "A1", "EQ"}}));
    logic->MassageRptDataSetForSecTypes();
    // As a position report the row would have been deleted, since IBM is of type EQ and no type
    // break is set.
    EXPECT_EQ(logic->GetRptDataSet()->RecordCount(), 1);
}

TEST_P(FiltersDb, SecurityValuesPreferTheGroupsRows) {
    Security("IBM", "EQ", "TECH");
    Security("AGG", "BD");
    // Has no type at all, so both sources answer Null and the default has to come out.
    Insert(19, {{"SLF_Symbol", "NOTYPE"}});
    // AGG is left out on purpose, so that a look-up for it must go on to the calculator.
    logic->SLFrecs = logic->FsvOps->GetSLFrecs("'IBM','NOTYPE'", "*");
    // Changed after the group's rows were read: only the calculator sees it.
    db.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_SecType = 'XX', SLF_Group = 'DB' "
               "WHERE SLF_Symbol = 'IBM'");
    struct Case {
        const char* symbol;
        int fld;
        const char* expected;
    };
    const Case cases[] = {
        {"IBM", slff::SecType, "EQ"},       // the group's row
        {"ibm", slff::Group, "TECH"},       // found ignoring case
        {"AGG", slff::SecType, "BD"},       // not among the group's rows
        {"NOSUCH", slff::SecType, "dflt"},  // unknown: the default
        {"NOTYPE", slff::SecType, "dflt"},  // Null in both: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(Trim(logic->GetSLFvalue(c.symbol, c.fld, Variant("dflt")).AsString()), c.expected);
    }
    TADOrec* own = logic->GetRelevantSLFrec("IBM", false);
    // The same pointer shows that the group's own rows answered. The check is fatal because the
    // next line reads through the pointer.
    ASSERT_EQ(own, logic->SLFrecs.get());
    EXPECT_EQ(Trim(own->TFldValue(slff::Symbol).AsString()), "IBM");
    EXPECT_EQ(Trim(logic->GetRelevantSLFrec("NOTYPE", false)->TFldValue(slff::Symbol).AsString()), "NOTYPE");
    TADOrec* read = logic->GetRelevantSLFrec("IBM", true);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, logic->SLFrecs.get());
    // XX stands in the table only, so it proves that the refetch passed over the group's rows.
    EXPECT_EQ(Trim(read->TFldValue(slff::SecType).AsString()), "XX");
    // The locate respects case: the calculator answers.
    EXPECT_NE(logic->GetRelevantSLFrec("ibm", false), logic->SLFrecs.get());

    // Rows changed under the index at the same size: a symbol edited in place, then a new set.
    logic->SLFrecs->SetLockType(ltBatchOptimistic);
    // Puts the cursor on the IBM row, which is the one the edit below changes, with an index
    // already built.
    ASSERT_EQ(logic->GetRelevantSLFrec("IBM", false), logic->SLFrecs.get());
    logic->SLFrecs->Edit();
    logic->SLFrecs->FieldByName("SLF_Symbol").SetAsString("RENAMED");
    logic->SLFrecs->Post();
    // Also moves the cursor off the renamed row, so the next look-up cannot be answered from the
    // current row. It misses in the old index, finds the symbol by reading the rows, and builds
    // the index again.
    EXPECT_EQ(Trim(logic->GetSLFvalue("NOTYPE", slff::Group, Variant("dflt")).AsString()), "dflt");
    EXPECT_EQ(Trim(logic->GetSLFvalue("RENAMED", slff::SecType, Variant("dflt")).AsString()), "EQ");
    EXPECT_EQ(logic->GetRelevantSLFrec("RENAMED", false), logic->SLFrecs.get());
    // The old rows are freed first, so the new set may come to lie at the same address. With two
    // rows again and no filter, the quick checks could then take the old index for a current one,
    // and the answer depends on the confirming read.
    logic->SLFrecs.reset();
    logic->SLFrecs = logic->FsvOps->GetSLFrecs("'AGG','NOTYPE'", "*");
    // The table now says ZZ while the group's rows still hold BD, the value expected.
    db.Execute("UPDATE " + std::string(RecTypeTableName(19)) + " SET SLF_SecType = 'ZZ' WHERE SLF_Symbol = 'AGG'");
    EXPECT_EQ(Trim(logic->GetSLFvalue("AGG", slff::SecType, Variant("dflt")).AsString()), "BD");

    // Rows read without a column: the calculator answers for it.
    logic->SLFrecs = logic->FsvOps->GetSLFrecs("'IBM'", "SLF_Symbol,SLF_Group");
    // The type was not among the columns read, so the value comes from the calculator although the
    // row itself is found.
    EXPECT_EQ(Trim(logic->GetSLFvalue("IBM", slff::SecType, Variant("dflt")).AsString()), "XX");
    // These rows were read after the update, so their group is DB and no longer TECH.
    EXPECT_EQ(Trim(logic->GetSLFvalue("IBM", slff::Group, Variant("dflt")).AsString()), "DB");
}

TEST_P(FiltersDb, NotePositionListAndMasterAccountLookUps) {
    const TDateTime today = test::kFinOpsToday;
    // Entered latest first: the note of the latest date is taken, not the last row read.
    Insert(22, {{"SNH_Symbol", "IBM"}, {"SNH_Date", Variant::FromDate(today - 2)}, {"SNH_NoteType", 6},
                {"SNH_Note", "Buy,\"Hold, for now\",Sell"}});
    // Read after the newer note if the rows come in the order of entry, so taking the last row
    // would give "old one".
    Insert(22, {{"SNH_Symbol", "IBM"}, {"SNH_Date", Variant::FromDate(today - 30)}, {"SNH_NoteType", 6},
                {"SNH_Note", "old one,old two"}});
    // Later than the wanted note but dated after today, where the range asked for ends.
    Insert(22, {{"SNH_Symbol", "IBM"}, {"SNH_Date", Variant::FromDate(today + 5)}, {"SNH_NoteType", 6},
                {"SNH_Note", "future"}});
    // Newer than the wanted note, so it is its type that has to keep it out.
    Insert(22, {{"SNH_Symbol", "IBM"}, {"SNH_Date", Variant::FromDate(today - 1)}, {"SNH_NoteType", 5},
                {"SNH_Note", "other type"}});
    struct NoteCase {
        const char* symbol;
        int fld;
        const char* expected;
    };
    // The quoted comma does not split, so the note has three lines. 1205 and 1206 ask for lines
    // beyond them, and 1200 lies just below the accepted range.
    const NoteCase notes[] = {
        {"IBM", 1201, "Buy"}, {"IBM", 1202, "Buy\nHold, for now\nSell"}, {"IBM", 1203, "Hold, for now"},
        {"IBM", 1204, "Sell"}, {"IBM", 1205, ""},  {"IBM", 1206, ""},   {"IBM", 1200, ""},
        {"MSFT", 1201, ""},
    };
    for (const NoteCase& c : notes) {
        SCOPED_TRACE(std::to_string(c.fld) + " " + c.symbol);
        EXPECT_EQ(logic->GetSecurityNoteText(c.symbol, c.fld), c.expected);
    }

    Insert(15, {{"PLS_ClientAccountNumber", "A1"}, {"PLS_Symbol", "IBM"}, {"PLS_AcctId", "X"},
                {"PLS_Description", "Core holding"}, {"PLS_LoPrice", 95.5}});
    // 288 less 280 is entry 8 of the field table, the description; 282 below is entry 2, the low
    // price.
    EXPECT_EQ(logic->GetValueForPLSField("A1", "IBM", 288, "X").AsString(), "Core holding");
    EXPECT_DOUBLE_EQ(logic->GetValueForPLSField("A1", "IBM", 282, "X").AsDouble(), 95.5);
    // The first two are the table's empty places, the other two lie just outside its ends.
    for (const int id : {286, 287, 279, 298})
        EXPECT_TRUE(logic->GetValueForPLSField("A1", "IBM", id, "X").IsNull()) << id;

    Insert(1, {{"CDT_TaxIdentifier", "C1"}, {"CDT_LastName", "Smith"}});
    Insert(1, {{"CDT_TaxIdentifier", "C2"}, {"CDT_LastName", "Jones"}});
    // Both accounts have ADT_TaxIDMStr set and differ in ADT_RptMergeBy; M1 is the one expected as
    // master.
    Insert(3, {{"ADT_ClientAccountNumber", "M1"}, {"ADT_TaxIdentifier", "C1"}, {"ADT_AccountTitle", "Master"},
               {"ADT_RptMergeBy", 1}, {"ADT_TaxIDMStr", true}});
    Insert(3, {{"ADT_ClientAccountNumber", "S1"}, {"ADT_TaxIdentifier", "C2"}, {"ADT_AccountTitle", "Sub"},
               {"ADT_RptMergeBy", 2}, {"ADT_TaxIDMStr", true}});
    auto withMaster = logic->FsvOps->GetADTrecs("M1,S1", "*");
    auto withoutMaster = logic->FsvOps->GetADTrecs("S1", "*");
    // Stands on the last of two rows, so a search that moved the caller's cursor would show in the
    // row number.
    withMaster->FsLast();
    const int at = withMaster->RecNo();
    EXPECT_EQ(Trim(logic->GetMasterValueForAcct("S1", 3, withMaster.get(), adtf::AccountTitle)), "Master");
    EXPECT_EQ(withMaster->RecNo(), at);
    EXPECT_EQ(Trim(logic->GetMasterValueForAcct("S1", 3, withoutMaster.get(), adtf::AccountTitle)), "Sub");
    // The client is reached through the master as well: Smith belongs to M1, while S1's own client
    // is Jones.
    EXPECT_EQ(Trim(logic->GetMasterValueForAcct("S1", 1, withMaster.get(), FieldIdByName(1, "CDT_LastName"))),
              "Smith");
    // A record type other than the client and account ones gives an empty text.
    EXPECT_EQ(logic->GetMasterValueForAcct("S1", 12, withMaster.get(), 1), "");
}

TEST_P(FiltersDb, ValuationDatesKeepToTheReturnDates) {
    const auto d = [](int y, int m, int day) { return Variant::FromDate(EncodeDate(y, m, day)); };
    // Has no end of its own, so the closing date must limit it.
    Insert(3, {{"ADT_ClientAccountNumber", "CLS"}, {"ADT_ROIStartDate", d(2024, 1, 1)},
               {"ADT_DateClosed", d(2024, 6, 30)}});
    // Neither ended nor closed, so there is no upper limit; its start is the earliest of the
    // three.
    Insert(3, {{"ADT_ClientAccountNumber", "OPN"}, {"ADT_ROIStartDate", d(2023, 12, 31)}});
    // Starts and ends on one day, and closes later: the end must win over the closing date, and
    // that single day must count.
    Insert(3, {{"ADT_ClientAccountNumber", "END"}, {"ADT_ROIStartDate", d(2024, 3, 31)},
               {"ADT_ROIEndDate", d(2024, 3, 31)}, {"ADT_DateClosed", d(2024, 6, 30)}});
    // Five valuations for each of three accounts make the 15 rows counted below. The fourth is
    // marked as excluded and so appears in no expected list.
    for (const char* acct : {"CLS", "OPN", "END"})
        for (const auto& [date, excluded] : std::vector<std::pair<Variant, bool>>{
                 {d(2023, 12, 31), false}, {d(2024, 3, 31), false}, {d(2024, 6, 30), false},
                 {d(2024, 8, 15), true}, {d(2024, 9, 30), false}})
            Insert(13, {{"PVL_ClientAccountNumber", acct}, {"PVL_Date", date}, {"PVL_ExcludePeriodFromROI", excluded}});
    logic->AllPVLrecs = logic->FsvOps->GetPVLrecsForDateRange("CLS,OPN,END", 0, EncodeDate(2025, 1, 1), "*");
    // The same form as the method's entries: the whole day number as text.
    const auto serial = [](int y, int m, int day) { return std::to_string(static_cast<int>(EncodeDate(y, m, day))); };
    const std::string dec = serial(2023, 12, 31), mar = serial(2024, 3, 31), jun = serial(2024, 6, 30),
                      sep = serial(2024, 9, 30);
    struct Case {
        bool withinROIDates;
        Syms cls, opn, end;
    };
    // Within the return dates CLS loses dec before its start and sep after its closing, and END
    // keeps mar alone. Without the limits the accounts share one list, still without the excluded
    // day.
    const Case cases[] = {
        {true, {mar, jun}, {dec, mar, jun, sep}, {mar}},
        {false, {dec, mar, jun, sep}, {dec, mar, jun, sep}, {dec, mar, jun, sep}},
    };
    StringList accts;
    // Out of order and with CLS twice, to show that the result is sorted and holds an account
    // once.
    accts.SetCommaText("OPN,END,CLS,CLS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withinROIDates);
        // Set to 0 so that the method has to overwrite it. The default passed in lies after the
        // start of OPN, which must therefore win.
        TDateTime earliest = 0;
        auto lists = GetValuationDatesByAccount(*logic, accts, c.withinROIDates, earliest, EncodeDate(2024, 2, 1));
        ASSERT_EQ(Joined(lists.get()), "CLS|END|OPN");
        const auto dates = [&](int i) {
            const auto* l = dynamic_cast<const TStrListObj*>(lists->Objects(i));
            Syms out;
            for (int j = 0; l && j < l->Count(); ++j) out.push_back((*l)[j]);
            return out;
        };
        EXPECT_EQ(dates(0), c.cls);
        // The index follows the sorted accounts, so END comes before OPN.
        EXPECT_EQ(dates(1), c.end);
        EXPECT_EQ(dates(2), c.opn);
        EXPECT_EQ(earliest, EncodeDate(2023, 12, 31));
        // No filter and the full row count show that the filter set for each account was taken off
        // again.
        EXPECT_EQ(logic->AllPVLrecs->Filter(), "");
        EXPECT_EQ(logic->AllPVLrecs->RecordCount(), 15);
    }
}

QV_BOTH_BACKENDS(FiltersDb);

// ---- no table read: the same fixture, on one engine

class FiltersMem : public FiltersDb {};

TEST_P(FiltersMem, GroupEndValuesPerBreakValue) {
    const auto brk = [&](int level) { return logic->BreakList.ObjectAs<TBreakObj>(level); };
    struct NameCase {
        const char* breakFld;
        const char* expected;
    };
    // A client field gets both prefixes, other fields one. Prefixes already there are recognised
    // whatever their case, and the name keeps its spelling.
    const NameCase names[] = {
        {"rf_a", "rf_a"},          {"RF_Total", "RF_Total"},        {"cdt_State", "ppo_adt_cdt_State"},
        {"slf_SecType", "ppo_slf_SecType"}, {"PPO_Symbol", "PPO_Symbol"}, {"", ""},
    };
    for (const NameCase& c : names) {
        brk(1)->BreakFldName = c.breakFld;
        EXPECT_EQ(logic->GetBreakFldDataSetName(1), c.expected) << c.breakFld;
    }
    // There is no break at level 2, which gives an empty name and no error.
    EXPECT_EQ(logic->GetBreakFldDataSetName(2), "");

    brk(0)->BreakFldName = "rf_a";
    brk(1)->BreakFldName = "rf_b";
    // By the first column X sums to 12.5 + 7.25 = 19.75; by the second Z sums to 7.25 + 1.0 =
    // 8.25. Z lies under both X and W, so a total goes by the break's own value and not by the
    // groups around it.
    auto rows = test::MakeRowsDataSet({{"X", "Y", 12.5}, {"X", "Z", 7.25}, {"W", "Z", 1.0}});
    for (rows->First(); !rows->Eof(); rows->Next())
        for (const int level : {0, 1})
            logic->AccumulateGroupEndValue(level, logic->GrpEndValsList, "rf_MktValue", *rows);
    // The report takes the rows over, so from here they are reached through its data set.
    logic->SetRptDataSet(std::move(rows));
    TADODataSet* ds = logic->GetRptDataSet();
    ds->First();  // X, Y
    EXPECT_DOUBLE_EQ(logic->GetGroupEndValue(0, "EndValueFld"), 19.75);
    EXPECT_DOUBLE_EQ(logic->GetGroupEndValue(1, "EndValueFld"), 12.5);
    // Nothing was accumulated under this name, which gives 0; the level above 3 on the next line
    // does the same.
    EXPECT_EQ(logic->GetGroupEndValue(1, "OtherValue"), 0);
    EXPECT_EQ(logic->GetGroupEndValue(4, "EndValueFld"), 0);
    ds->Last();  // W, Z
    EXPECT_DOUBLE_EQ(logic->GetGroupEndValue(0, "EndValueFld"), 1.0);
    EXPECT_DOUBLE_EQ(logic->GetGroupEndValue(1, "EndValueFld"), 8.25);

    // A value or break column the data set lacks is the data set's error.
    EXPECT_THROW(logic->AccumulateGroupEndValue(0, logic->GrpEndValsList, "rf_NoSuchValue", *ds), Exception);
    // A missing break column fails both when adding and when reading, since both build the key
    // from its value.
    brk(0)->BreakFldName = "rf_NoSuchBreak";
    EXPECT_THROW(logic->AccumulateGroupEndValue(0, logic->GrpEndValsList, "rf_MktValue", *ds), Exception);
    EXPECT_THROW(logic->GetGroupEndValue(0, "EndValueFld"), Exception);
}

TEST_P(FiltersMem, NoDataBehaviorsFromTheChoice) {
    using enum TppNoDataBehavior;
    // Differs from the sets of choices 0 to 2, so it is recognisable when the report's own setting
    // is passed through.
    logic->ppMainRpt->NoDataBehaviors = {ndMessageDialog};
    struct Case {
        int choice;
        TppNoDataBehaviors expected;
    };
    const Case cases[] = {
        {0, {ndMessageOnPage, ndBlankReport}},
        {1, {ndBlankPage}},
        {2, {ndBlankPage, ndBlankReport}},
        {7, {ndMessageDialog}},
        {-1, {ndMessageDialog}},
    };
    for (const Case& c : cases) {
        SetOption("ccb_NoDataBehavior", c.choice);
        EXPECT_TRUE(logic->GetNoDataBehaviors() == c.expected) << c.choice;
    }
}

// The fixture takes its engine as a parameter, so one has to be given even where no table is read.
INSTANTIATE_TEST_SUITE_P(OneEngine, FiltersMem, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::rbf_test
