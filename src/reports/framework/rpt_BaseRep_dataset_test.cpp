// The report data set of a logic object: field selections, the data set's definition and row copy,
// computed columns and the group-value sort, filter stacks and the filter lists in memory; the account
// filters, the master account, the run-time set-up and the custodian cache on both database engines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/db/Field.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppComponent.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fs_Types.h"

namespace qv::rbds_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The recording family with computed values from a hook and, when asked, the fee family's master search.
class DataSetFamily final : public test::RecordingReport {
public:
    using RecordingReport::RecordingReport;
    // Stands in for the computed values and receives the report field id. While it is empty the
    // base calculation runs.
    std::function<Variant(int)> Compute;
    // Read through SearchesFeeMasterAcct, so one class covers both ways of finding the master
    // account.
    bool FeeMaster = false;

    Variant GetValueForFldId(int RptFldId, bool ComputeTmpFlds, TppBand* Band) override {
        return Compute ? Compute(RptFldId) : TBaseReport::GetValueForFldId(RptFldId, ComputeTmpFlds, Band);
    }
    bool SearchesFeeMasterAcct() const override { return FeeMaster; }
    std::vector<std::pair<TDateTime, TDateTime>> FXListsBuilt;
    // Only records the dates asked for and builds no rates. The cases can then check the range
    // without any exchange-rate data.
    void BuildFXList(TDateTime StartDate, TDateTime EndDate) override { FXListsBuilt.emplace_back(StartDate, EndDate); }
};

// Gives the columns in position order, which the row copy depends on, so the cases compare the
// whole sequence.
std::vector<std::string> ColumnNames(DataSet& ds) {
    std::vector<std::string> names;
    for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(ds.Fields(i).FieldName());
    return names;
}

// Reads in the set's current sort and filter, so it also shows row order. Null appears as "NULL"
// to tell it from an empty text or a zero. The cursor ends past the last row.
std::vector<std::string> ColumnTexts(DataSet& ds, const std::string& column) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.push_back(ds.FieldByName(column).IsNull() ? "NULL" : ds.FieldByName(column).AsString());
    return out;
}

// An open in-memory set with the columns and rows given (every value as text).
std::unique_ptr<MemDataSet> Rows(const std::vector<std::pair<std::string, TFieldType>>& cols,
                                 const std::vector<std::vector<std::string>>& rows) {
    auto ds = std::make_unique<MemDataSet>();
    // Text columns hold 20 characters. Other types take size 0.
    for (const auto& [name, type] : cols) ds->AddFieldDef(name, type, type == ftString ? 20 : 0);
    ds->CreateDataSet();
    for (const auto& row : rows) {
        ds->Append();
        // A row may be shorter than the column list, in which case its remaining columns are not
        // set. It must not be longer.
        for (std::size_t i = 0; i < row.size(); ++i) ds->Fields(static_cast<int>(i)).SetAsString(row[i]);
        ds->Post();
    }
    return ds;
}

// The logic objects run over the test data module and an empty template (nothing selected); the
// in-memory cases run on one engine, the account and client ones on both.
class ReportDataSet : public test::ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        dm.Report = &report;
    }
    // A new logic object; the options and the log start afresh.
    std::unique_ptr<DataSetFamily> NewLogic() {
        // Options go first because they belong to the data module and not to the logic object. A
        // case therefore has to call Option after NewLogic, or its setting is lost.
        dm.SplOptions.clear();
        dm.Progress.clear();
        auto rpt = MakeReportLogic<DataSetFamily>(&dm, &params, std::int16_t{10});
        // Field ids index the name list; make room for every id the cases use.
        while (rpt->FldNameList->Count() <= 2000) rpt->FldNameList->Add("");
        return rpt;
    }
    // Sets the bit directly, using the same split into 256 that DisplayField reads: id 612 is bit
    // 100 of set 2.
    static void Select(TBaseReport& rpt, int id) {
        rpt.SelectedFieldsSets[static_cast<std::size_t>(id / 256)].Include(id % 256);
    }
    // A catalogue field named like its column; TType 250 and up marks a computed one.
    static TRptFldObj& Field(TBaseReport& rpt, int id, const std::string& name, TFieldType type, int tableFld = 1,
                             std::uint8_t ttype = 3) {
        // Registers the field in both places the code consults: the object in RptFldsList and the
        // name at its id in FldNameList. The defaults describe a table field that is neither
        // computed nor selected.
        auto fld = std::make_unique<TRptFldObj>();
        fld->RptFldId = id;
        fld->FieldIDstr = name;
        fld->FieldType = type;
        fld->FieldID = tableFld;
        fld->TType = ttype;
        // Taken before release() hands the object to the list, so the caller can still adjust the
        // field through the reference.
        TRptFldObj& ref = *fld;
        rpt.RptFldsList.AddObject(name, fld.release());
        rpt.FldNameList->Put(id, name);
        return ref;
    }
    // A report data set of group texts and values with the auxiliary columns, groups sorted by value.
    static TADODataSet* GroupRows(DataSetFamily& rpt, TFieldType groupType, const std::string& sort, int levels) {
        // Group 1 has the two rows x and y, so it totals 15 although its first row alone has 10.
        // Groups 2 and 3 total 50 and 30, which puts the groups in another order than their names
        // do.
        auto src = Rows({{"grp", groupType}, {"sub", ftString}, {"rf_value", ftFloat}},
                        {{"1", "x", "10"}, {"2", "x", "50"}, {"1", "y", "5"}, {"3", "x", "30"}});
        TADODataSet* ds = nullptr;
        rpt.DefineRptDataSet(src.get(), ds, sort, true);
        rpt.SortGroupByValues = levels;
        // Supplies the value column when the data module names no secondary sort field. The name
        // contains "rf", so no prefix is added.
        rpt.VisFldNamesListInOrder.Add("rf_value");
        return ds;
    }
};

// ---- field selections

TEST_P(ReportDataSet, EachTestReadsTheSelectedIdsOnlyInsideTheNameList) {
    auto rpt = NewLogic();
    // The two ids lie in different sets: 7 in set 0 and 1300 in set 5. The sets are thus tested
    // beyond the first.
    Select(*rpt, 7);
    Select(*rpt, 1300);
    struct Case {
        const char* what;
        bool got;
        bool want;
    } cases[] = {
        {"DisplayAnyFields(5, 0, 7, 0, 0) tests only 5", rpt->DisplayAnyFields(5, 0, 7, 0, 0), false},
        {"DisplayAnyFields(5, 7, 0, 0, 0) reaches 7", rpt->DisplayAnyFields(5, 7, 0, 0, 0), true},
        {"DisplayAnyFields(7, ...) answers on the first", rpt->DisplayAnyFields(7, 0, 0, 0, 0), true},
        {"DisplayField(7)", rpt->DisplayField(7), true},
        {"DisplayField(-1)", rpt->DisplayField(-1), false},
        {"DisplayField beyond the name list", rpt->DisplayField(rpt->FldNameList->Count()), false},
        {"DisplayField(1300)", rpt->DisplayField(1300), true},
        {"FieldsSelected(1300, 1397)", rpt->FieldsSelected(1300, 1397), true},
        {"FieldsSelected(6, 8)", rpt->FieldsSelected(6, 8), true},
        {"FieldsSelected of an empty range", rpt->FieldsSelected(8, 6), false},
        {"AnyChartsSelected without a shared chart", rpt->AnyChartsSelected(ByteSet{3}), false},
    };
    // Comparing in a loop reports all wrong rows of the table in one run, each with its own text.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Chart 3 was requested above without being selected. Now both sets contain it, and chart 1,
    // which is only requested, does no harm.
    rpt->SelectedChartsSet.Include(3);
    EXPECT_TRUE(rpt->AnyChartsSelected(ByteSet{1, 3}));
}

TEST_P(ReportDataSet, MatchFilterListComparesItemsWithoutCaseAndExclusionInverts) {
    // The table covers an empty and a blank filter, which pass even with exclusion set, matches
    // without case, their inversion, and quoted items against items split at a blank.
    auto rpt = NewLogic();
    struct Case {
        const char* filter;
        const char* values;
        bool exclusion;
        bool want;
    } cases[] = {
        {"", "anything", false, true},      {"  ", "anything", true, true},   {"IRA", "ira", false, true},
        {"IRA", "TAX", false, false},       {"IRA", "ira", true, false},      {"IRA", "TAX", true, true},
        {"x1,Y2", "Q X1", false, true},     {"\"A B\"", "\"a b\"", false, true}, {"A B", "B", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rpt->MatchFilterList(c.filter, c.values, c.exclusion), c.want)
            << c.filter << " / " << c.values << " / " << c.exclusion;
}

// ---- the data set's definition and row copy

TEST_P(ReportDataSet, QueryColumnsThenNeededReportFieldsThenTheSevenAuxiliaryColumns) {
    auto rpt = NewLogic();
    // Each field stands for one rule: rf_Name is selected, rf_Calc has FieldID -1, rf_Sorted
    // appears only in the sort, and rf_Unused has no reason to be there. The last field, acct, is
    // selected but already comes from the query.
    Field(*rpt, 612, "rf_Name", ftString).FieldID = 5;
    Select(*rpt, 612);
    Field(*rpt, 613, "rf_Calc", ftFloat, -1);
    Field(*rpt, 614, "rf_Sorted", ftInteger);
    Field(*rpt, 615, "rf_Unused", ftString);
    Field(*rpt, 616, "acct", ftString);  // a query column already
    Select(*rpt, 616);
    auto src = Rows({{"acct", ftString}, {"qty", ftFloat}}, {{"B2", "2"}, {"A1", "1"}});
    TADODataSet* ds = nullptr;
    rpt->DefineRptDataSet(src.get(), ds, "rf_Sorted ASC, acct ASC", true);

    ASSERT_NE(ds, nullptr);
    // The pointer handed back and the set held by the data module must be one object, since the
    // module owns it.
    EXPECT_EQ(ds, dm.Data.get());
    EXPECT_THAT(ColumnNames(*ds),
                ElementsAre("acct", "qty", "rf_Name", "rf_Calc", "rf_Sorted", "rf_Hide", "rf_Order", "rf_HideROIs",
                            "rf_GrpOrder", "rf_Closed", "rf_FirstCFdate", "rf_LastCFdate"));
    EXPECT_EQ(ds->FieldByName("rf_Name").Size(), 255);
    EXPECT_EQ(ds->FieldByName("rf_GrpOrder").DataType(), ftInteger);
    EXPECT_EQ(ds->FieldByName("rf_FirstCFdate").DataType(), ftDate);
    EXPECT_EQ(ds->Sort(), "rf_Sorted ASC, acct ASC");
    // The source has B2 before A1. The reversed order shows that the sort is in force after the
    // copy.
    EXPECT_THAT(ColumnTexts(*ds, "acct"), ElementsAre("A1", "B2"));
    EXPECT_THAT(ColumnTexts(*ds, "rf_Hide"), ElementsAre("0", "0"));
    // Copied rows get 0 in rf_Hide but nothing in rf_GrpOrder. Null marks rows that no ranking has
    // reached.
    EXPECT_THAT(ColumnTexts(*ds, "rf_GrpOrder"), ElementsAre("NULL", "NULL"));
    EXPECT_EQ(DmLoggedCount("Report DefineRptDataSet done..."), 1);
    ASSERT_NE(rpt->TotalsList, nullptr);
    // The cloned fields are needed only while the set is being defined, whereas the totals list
    // made from them stays.
    EXPECT_EQ(rpt->RepCustomFldsList, nullptr);
}

TEST_P(ReportDataSet, ASecondDefinitionHandsTheDataModuleANewSetWithoutTheEarlierRows) {
    auto rpt = NewLogic();
    auto first = Rows({{"acct", ftString}}, {{"A1"}, {"A2"}});
    TADODataSet* ds = nullptr;
    rpt->DefineRptDataSet(first.get(), ds, "", true);
    // Kept for its address only: the second definition replaces this set, so it must not be read
    // afterwards.
    const DataSet* before = dm.Data.get();
    auto second = Rows({{"acct", ftString}}, {{"B1"}});
    rpt->DefineRptDataSet(second.get(), ds, "", true);
    // The addresses are bound to differ, because the new set is created before SetRptDataSet
    // replaces the old one.
    EXPECT_NE(static_cast<const DataSet*>(ds), before);
    EXPECT_EQ(ds, dm.Data.get());
    EXPECT_THAT(ColumnTexts(*ds, "acct"), ElementsAre("B1"));
    // One query column and seven auxiliary ones.
    EXPECT_EQ(ds->FieldCount(), 8);
}

TEST_P(ReportDataSet, WithoutADataModuleTheLogicHoldsItsOwnReportDataSet) {
    auto rpt = NewLogic();
    // Without a data module the logic object has to own the set itself, and the calls that use the
    // module have to be skipped.
    rpt->RptDM = nullptr;
    auto given = test::MakeRowsDataSet({{"X", "Y", 1}});
    TADODataSet* raw = given.get();
    rpt->SetRptDataSet(std::move(given));
    EXPECT_EQ(rpt->GetRptDataSet(), raw);
    // Wraps a pointer that the logic object already owns. SetRptDataSet must recognise its own set
    // here, as freeing it would leave raw dangling and the next lines would read freed memory.
    rpt->SetRptDataSet(std::unique_ptr<TADODataSet>(raw));  // the same set again: kept, not freed
    EXPECT_EQ(rpt->GetRptDataSet(), raw);
    EXPECT_EQ(rpt->GetRptDataSet()->RecordCount(), 1);

    TADODataSet* ds = GroupRows(*rpt, ftString, "grp ASC, rf_value DESC", 1);
    EXPECT_EQ(rpt->GetRptDataSet(), ds);
    EXPECT_EQ(ds->RecordCount(), 4);
    // The group-value sort asks the data module for its sort fields only when there is one.
    rpt->FillDataSetCustFields(ds, false);
    // The same order as with a data module: the value column comes from the visible detail names,
    // because there is no module to ask for sort fields.
    EXPECT_THAT(ColumnTexts(*ds, "grp"), ElementsAre("2", "3", "1", "1"));
    // Shows that the set went to the logic object and did not reach the module by another way.
    EXPECT_EQ(dm.Data, nullptr);
    rpt->RptDM = &dm;
}

TEST_P(ReportDataSet, ACustomSetHasTheSelectedOrUntabledFieldsWithTextOf100) {
    auto rpt = NewLogic();
    Field(*rpt, 620, "rf_Alpha", ftString);
    Select(*rpt, 620);
    Field(*rpt, 621, "rf_Beta", ftString, -1);
    // Neither selected nor marked with FieldID -1, so it is the one field that gets no column.
    Field(*rpt, 622, "rf_Gamma", ftFloat);
    StringList cust;
    // The list borrows the objects from RptFldsList, which goes on owning them.
    for (const char* name : {"rf_Alpha", "rf_Beta", "rf_Gamma"})
        cust.AddObject(name, rpt->RptFldsList.Objects(rpt->RptFldsList.IndexOf(name)));
    auto ds = rpt->DefineCustomRptDataSet(cust);
    EXPECT_THAT(ColumnNames(*ds), ElementsAre("rf_Alpha", "rf_Beta", "rf_Hide", "rf_Order", "rf_HideROIs",
                                              "rf_GrpOrder",
                                              "rf_Closed", "rf_FirstCFdate", "rf_LastCFdate"));
    // Custom sets use 100 characters, against the 255 of the main report data set.
    EXPECT_EQ(ds->FieldByName("rf_Alpha").Size(), 100);
    EXPECT_TRUE(ds->Active());
}

TEST_P(ReportDataSet, RowsCopyByColumnPositionAndAWiderSourceGivesOnlyItsFirstColumns) {
    auto rpt = NewLogic();
    // The column names differ on purpose: a copy by name would find no match, while a copy by
    // position fills y and x.
    auto src = Rows({{"a", ftString}, {"b", ftString}, {"c", ftString}}, {{"1", "2", "3"}});
    auto dest = Rows({{"y", ftString}, {"x", ftString}, {"rf_Hide", ftSmallint}}, {});
    // The destination's third column is the auxiliary one, so only a and b arrive; rf_Hide is reset.
    src->First();
    // The source has to be on a row already, since the call copies the current row and does not
    // move.
    rpt->AppendInitializeDestRecord(src.get(), dest.get());
    dest->First();
    EXPECT_EQ(dest->FieldByName("y").AsString(), "1");
    EXPECT_EQ(dest->FieldByName("x").AsString(), "2");
    // The third source value, 3, lands in this column by position and is then overwritten with 0.
    EXPECT_EQ(dest->FieldByName("rf_Hide").AsInteger(), 0);
    EXPECT_EQ(dest->RecordCount(), 1);
}

// ---- computed columns and the group-value sort

TEST_P(ReportDataSet, PrimaryGroupsOrderByDescendingTotalsAndTheSortBeginsWithTheRank) {
    auto rpt = NewLogic();
    TADODataSet* ds = GroupRows(*rpt, ftString, "grp ASC, rf_value DESC", 1);
    rpt->FillDataSetCustFields(ds, false);
    // rfind with start position 0 tests the beginning of the text only. The exact blanks after the
    // rank column are left open.
    EXPECT_EQ(ds->Sort().rfind("rf_GrpOrder ASC, ", 0), 0u) << ds->Sort();
    // Totals: group 2 has 50, group 3 30, group 1 15.
    EXPECT_THAT(ColumnTexts(*ds, "grp"), ElementsAre("2", "3", "1", "1"));
    // Both rows of group 1 share rank 2, so they stay together and the rest of the sort, value
    // descending, puts 10 before 5.
    EXPECT_THAT(ColumnTexts(*ds, "rf_GrpOrder"), ElementsAre("0", "1", "2", "2"));
    EXPECT_THAT(ColumnTexts(*ds, "rf_value"), ElementsAre("50", "30", "10", "5"));
}

TEST_P(ReportDataSet, ASecondLevelRankTakesThePlaceOfTheLastGroupColumn) {
    auto rpt = NewLogic();
    // Two levels make the pair of grp and sub the ranked key, so group 1 splits into 1_x and 1_y.
    TADODataSet* ds = GroupRows(*rpt, ftString, "grp ASC, sub ASC, rf_value ASC", 2);
    rpt->FillDataSetCustFields(ds, false);
    // "sub ASC," is cut out and the rank takes its place. The primary group still leads, so groups
    // stay in name order and only the inner level follows the totals.
    EXPECT_EQ(ds->Sort(), "grp ASC, rf_GrpOrder ASC, rf_value ASC");
    // Keys 2_x (50), 3_x (30), 1_x (10), 1_y (5).
    EXPECT_THAT(ColumnTexts(*ds, "rf_GrpOrder"), ElementsAre("2", "3", "0", "1"));
}

TEST_P(ReportDataSet, ANonTextGroupColumnChangesNothing) {
    auto rpt = NewLogic();
    // The group column is an integer here, which SetGroupOrderByValues rejects. The method must
    // leave both the sort and the rank column as they were.
    TADODataSet* ds = GroupRows(*rpt, ftInteger, "grp ASC, rf_value DESC", 1);
    rpt->FillDataSetCustFields(ds, false);
    EXPECT_EQ(ds->Sort(), "grp ASC, rf_value DESC");
    EXPECT_THAT(ColumnTexts(*ds, "rf_GrpOrder"), ElementsAre("NULL", "NULL", "NULL", "NULL"));
    StringList cols;
    cols.Add("grp");
    // Called directly to see the result codes: 1 for a group column that is not text, 1 for an
    // unknown value column, and 0 once both are suitable.
    EXPECT_EQ(rpt->SetGroupOrderByValues(ds, cols, "rf_value"), 1);
    cols.Put(0, "sub");
    EXPECT_EQ(rpt->SetGroupOrderByValues(ds, cols, "missing"), 1);
    EXPECT_EQ(rpt->SetGroupOrderByValues(ds, cols, "rf_value"), 0);
}

TEST_P(ReportDataSet, AThrowingColumnKeepsItsValuesIsLoggedOnceAndThePhaseCompletes) {
    auto rpt = NewLogic();
    // TType 250 is the lowest value that counts as computed, so these two columns are filled
    // without asking for all fields.
    Field(*rpt, 630, "rf_Twice", ftFloat, -1, 250);
    Field(*rpt, 631, "rf_Broken", ftFloat, -1, 250);
    Field(*rpt, 632, "qty", ftFloat, 4, 3);  // a table field: filled only when all are
    auto src = Rows({{"qty", ftFloat}}, {{"1"}, {"2"}, {"3"}});
    TADODataSet* ds = nullptr;
    rpt->DefineRptDataSet(src.get(), ds, "", true);
    ds->First();
    ds->Edit();
    // Only the first row gets a value before the run. The expected 7, NULL, NULL then shows that a
    // failed calculation changes neither a present value nor a null.
    ds->FieldByName("rf_Broken").SetAsFloat(7);
    ds->Post();
    // Reads qty from the row on which the set stands, so it also checks that the loop moves the
    // data set along with the calculation.
    rpt->Compute = [&](int id) -> Variant {
        if (id == 631) throw Exception("no rate for the period");
        if (id == 632) return Variant(-1.0);
        return Variant(ds->FieldByName("qty").AsFloat() * 2);
    };
    rpt->FillDataSetCustFields(ds, false);
    // The column next to the failing one is complete, so one exception ends neither the row nor
    // the run.
    EXPECT_THAT(ColumnTexts(*ds, "rf_Twice"), ElementsAre("2", "4", "6"));
    EXPECT_THAT(ColumnTexts(*ds, "rf_Broken"), ElementsAre("7", "NULL", "NULL"));
    EXPECT_THAT(ColumnTexts(*ds, "qty"), ElementsAre("1", "2", "3"));
    // The hook throws on all three rows, yet one line is logged. The next check shows that this
    // line carries the exception text.
    EXPECT_EQ(DmLoggedCount("rf_Broken"), 1);
    EXPECT_EQ(DmLoggedCount("no rate for the period"), 1);
    EXPECT_EQ(DmLoggedCount(" FillDataSetCustFields done"), 1);

    rpt->FillDataSetCustFields(ds, true);
    // With all fields requested the table column is recalculated too, and the hook's -1 replaces
    // the query values.
    EXPECT_THAT(ColumnTexts(*ds, "qty"), ElementsAre("-1", "-1", "-1"));
}

// ---- filter stacks

TEST_P(ReportDataSet, PopsGiveBackEachEarlierFilterAndAnEmptyStackChangesNothing) {
    auto rpt = NewLogic();
    auto ds = Rows({{"grp", ftString}}, {{"a"}, {"b"}, {"a"}});
    // Only the filter text is set, filtering is not switched on. PushFilter saves this text all
    // the same.
    ds->SetFilter("grp = 'b'");
    rpt->PushFilter(4, ds.get(), "grp = 'a'");
    EXPECT_EQ(ds->RecordCount(), 2);
    rpt->PushFilter(4, ds.get(), "grp = 'z'");
    // No row matches. The push itself went to the start, so Eof shows at once that the filtered
    // set is empty.
    EXPECT_TRUE(ds->Eof());
    rpt->PopFilter(4, ds.get());
    EXPECT_EQ(ds->Filter(), "grp = 'a'");
    // The rows of the first pushed filter are back, so the pop restored the filtering along with
    // the text.
    EXPECT_EQ(ds->RecordCount(), 2);
    rpt->PopFilter(4, ds.get());
    EXPECT_EQ(ds->Filter(), "grp = 'b'");
    // One row and not three: a pop leaves filtering on, so the text set at the beginning now takes
    // effect.
    EXPECT_EQ(ds->RecordCount(), 1);
    rpt->PopFilter(4, ds.get());
    EXPECT_EQ(ds->Filter(), "grp = 'b'");
    // Stack 5 was never used and does not exist yet. Popping it must not touch the set or the
    // entries of stack 4.
    rpt->PopFilter(5, ds.get());
    rpt->PushFilter(4, nullptr, "grp = 'a'");
    EXPECT_EQ(ds->Filter(), "grp = 'b'");
}

// ---- table field sets

TEST_P(ReportDataSet, SelectedNamesGiveTheTableFieldsOfTheirRecordTypeAndTheListsNameThem) {
    auto rpt = NewLogic();
    // The families' table covers record types 1..26; the entries past it stand for whatever
    // memory follows, filled so that a read past the table shows.
    std::array<ByteSet, 28> sets{};
    // Indexes 26 and 27 would belong to record types 27 and 28. A missing range check would find
    // field 1 there instead of an empty set.
    sets[26].Include(1);
    sets[27].Include(1);
    StringList names;
    // The pointer is still null, and both methods have to accept that.
    EXPECT_EQ(rpt->GetRptFldsForTableType(3, names), 0);
    rpt->BuildDBFldSetsFromSelectedFlds();  // no sets: nothing to fill
    rpt->pDBFldSets = sets.data();
    // The names cover a prefix inside the text, a prefix in other case, a name without a table
    // prefix, and one with a prefix but no known field.
    for (const char* name : {"st_adt_accounttype", "ADT_AccountCode", "rf_acct", "adt_nosuchfield"})
        rpt->SelectedFldNameList.Add(name);
    rpt->BuildDBFldSetsFromSelectedFlds();
    // Record type 3 sits at index 2, because the table starts with type 1.
    EXPECT_TRUE(sets[2].Has(adtf::AccountType));
    EXPECT_TRUE(sets[2].Has(adtf::AccountCode));
    // The exact count shows that the unknown field did not set a bit, not even for id 0.
    EXPECT_EQ(sets[2].Count(), 2);
    EXPECT_EQ(rpt->GetRptFldsForTableType(3, names), 0);
    EXPECT_THAT(names.ToVector(), ElementsAre("ADT_AccountType", "ADT_AccountCode"));
    // An old entry goes in first, so an empty result can only come from the list being cleared.
    names.Add("stale");
    EXPECT_EQ(rpt->GetRptFldsForTableType(12, names), 0);
    EXPECT_EQ(names.Count(), 0);
    for (const std::uint8_t beyond : {27, 28, 250}) {
        SCOPED_TRACE(int(beyond));
        names.Add("stale");
        EXPECT_EQ(rpt->GetRptFldsForTableType(beyond, names), 0);
        EXPECT_EQ(names.Count(), 0);
    }
    // The array ends with this function, before the logic object does, so the object must not keep
    // a pointer to it.
    rpt->pDBFldSets = nullptr;
}

// ---- run-time set-up over a template

TEST_P(ReportDataSet, TheDetailColumnsAreListedLeftToRightAndCsvOutputShowsHiddenOnes) {
    test::TemplateSpec spec;
    // Mixed case on purpose, as the set-up compares and stores the names in lower case.
    spec.DetailFields = {"rf_Acct", "RF_MKTVALUE", "rf_Cost"};
    test::BuildSmallTemplate(report, spec);
    auto* acct = dynamic_cast<TppDBText*>(report.FindComponent("rf_Acct"));
    auto* value = dynamic_cast<TppDBText*>(report.FindComponent("RF_MKTVALUE"));
    ASSERT_TRUE(acct && value);
    // Moved to the left of rf_Acct and hidden. This separates the leftmost column from the first
    // visible one, which the set-up records in different members.
    value->Left = -1;  // leftmost, and hidden
    value->Visible = false;
    acct->WordWrap = true;
    auto rpt = NewLogic();
    rpt->RptRunType = tReportTypes::xrefReport;
    // An empty list keeps the database out of this case: no account is counted and no earliest
    // transaction is searched.
    rpt->SubRptAcctList = std::make_unique<StringList>();
    // The run parameters handed in count, not those the logic object was made with.
    TDMInfoRec csvRun;
    csvRun.FinalOutputFormat = TQVPsRBOutputFormat::ofCSV;
    // A guard on the case itself. If the stored parameters also asked for CSV, the checks below
    // could not tell which of the two had been used.
    ASSERT_NE(params.FinalOutputFormat, TQVPsRBOutputFormat::ofCSV);
    rpt->DoRepRuntimeSetup(csvRun);
    EXPECT_THAT(rpt->VisFldNamesListInOrder.ToVector(), ElementsAre("rf_mktvalue", "rf_acct", "rf_cost"));
    // The name is chosen before CSV output makes hidden columns visible, so the hidden leftmost
    // column does not become the first field.
    EXPECT_EQ(rpt->RptFirstFldName, "rf_acct");
    EXPECT_TRUE(value->Visible);
    EXPECT_FALSE(acct->WordWrap);
    // No option is set here. The run type alone switches the subtotals on.
    EXPECT_TRUE(rpt->ShowSingleAcctSTs);
    EXPECT_EQ(DmLoggedCount("Free DetailObjList"), 1);
}

// ---- on both engines: account filters, master account, run-time set-up, custodian cache

class ReportDataSetDb : public ReportDataSet {
protected:
    // Takes the extra columns by value, so it can append the two identifying ones without changing
    // the caller's list. The account goes in as record type 3.
    void Account(const char* acct, const char* client, std::vector<test::ColValue> more = {}) {
        more.push_back({"ADT_ClientAccountNumber", acct});
        more.push_back({"ADT_TaxIdentifier", client});
        Insert(3, more);
    }
    // The client row, record type 1, is what the client query must find for the tax identifier
    // stored with an account.
    void Client(const char* id) { Insert(1, {{"CDT_TaxIdentifier", id}}); }
    static std::vector<std::string> Items(const StringList& list) { return list.ToVector(); }
};

TEST_P(ReportDataSetDb, TypeAndCodeFiltersDropMatchingAccountsAndAnUnknownAccountPasses) {
    // A1 has code X1 only through the brackets in its user field, A2 has it as its own code, and
    // the empty brackets of A3 add none. The types differ in case between A1 and A2.
    Account("A1", "C1", {{"ADT_AccountType", "ira"}, {"ADT_AccountCode", "Q"}, {"ADT_MiscUserFields2", "x [X1] y"}});
    Account("A2", "C1", {{"ADT_AccountType", "IRA"}, {"ADT_AccountCode", "X1"}});
    Account("A3", "C2", {{"ADT_AccountType", "TAX"}, {"ADT_AccountCode", "Y"}, {"ADT_MiscUserFields2", "[]"}});
    struct Case {
        const char* typeFilter;
        const char* codeFilter;
        std::vector<std::string> kept;
        std::vector<std::string> dropped;
    } cases[] = {
        {"-IRA", "", {"A3", "Z9"}, {"A1", "A2"}},
        {"IRA", "", {"A1", "A2", "Z9"}, {"A3"}},
        {"", "X1", {"A1", "A2", "Z9"}, {"A3"}},
        {"", "-x1", {"A3", "Z9"}, {"A1", "A2"}},
        {"TAX,IRA", "Y", {"A3", "Z9"}, {"A1", "A2"}},
        {"", "", {"A1", "A2", "A3", "Z9"}, {}},
    };
    // Worked example, type "TAX,IRA" with code "Y": all three accounts pass the type, but A1 has
    // the codes Q and X1 and A2 has X1, so only A3 passes both. Z9 stays in each case because it
    // has no row.
    for (const Case& c : cases) {
        auto rpt = NewLogic();
        // Set after NewLogic, which empties the option list.
        Option("ces_AccountTypeFilter", Variant(std::string(c.typeFilter)));
        Option("ces_AccountCodeFilter", Variant(std::string(c.codeFilter)));
        StringList src, dropped;
        for (const char* a : {"A1", "A2", "A3", "Z9"}) src.Add(a);
        auto kept = rpt->GetFilteredGroupAcctList(src, dropped);
        EXPECT_THAT(Items(*kept), ElementsAreArray(c.kept)) << c.typeFilter << " / " << c.codeFilter;
        EXPECT_THAT(Items(dropped), ElementsAreArray(c.dropped)) << c.typeFilter << " / " << c.codeFilter;
        // The copy becomes case-insensitive whatever the source list was.
        EXPECT_FALSE(kept->CaseSensitive());
    }
}

TEST_P(ReportDataSetDb, TheMasterAccountFollowsTheMergeKindElseTheFirstRow) {
    Client("C1");
    // Both clients need a row, since the checks below expect two client records.
    Client("C2");
    const TDateTime fye = EncodeDate(2024, 6, 30);
    struct Case {
        const char* what;
        int mergeBy;
        const char* flag;  // set on A2
        bool feeFamily;
        tReportTypes kind;
        const char* master;
        const char* client;
    } cases[] = {
        {"merge 1 with the tax-id master", 1, "ADT_TaxIDMStr", false, tReportTypes::pfReport, "A2", "C2"},
        {"merge 3 with the tax-id master", 3, "ADT_TaxIDMStr", false, tReportTypes::pfReport, "A2", "C2"},
        {"merge 2 with the family master", 2, "ADT_FamilyMStr", false, tReportTypes::pfReport, "A2", "C2"},
        {"merge 4 with the family master", 4, "ADT_FamilyMStr", false, tReportTypes::pfReport, "A2", "C2"},
        {"merge 1 with only the family flag", 1, "ADT_FamilyMStr", false, tReportTypes::pfReport, "A1", "C1"},
        {"merge 2 with only the tax-id flag", 2, "ADT_TaxIDMStr", false, tReportTypes::pfReport, "A1", "C1"},
        {"the fee family by its fee master", 0, "ADT_FeeMstr", true, tReportTypes::pfReport, "A2", "C2"},
        {"the fee family ignores the merge kind", 1, "ADT_TaxIDMStr", true, tReportTypes::pfReport, "A1", "C1"},
        {"a cross-reference report", 1, "ADT_TaxIDMStr", false, tReportTypes::xrefReport, "*", ""},
    };
    // The cases pair each merge kind with its own flag and then with the wrong one. Without a
    // fitting flag the first row, A1, must become master.
    for (const Case& c : cases) {
        // Removes the accounts of the previous case. Otherwise more than two rows would match and
        // an old flag could decide the result.
        db.Execute("DELETE FROM " + std::string(RecTypeTableName(3)));
        // A1 has no flag and a fiscal year end 100 days earlier, so a date taken from the wrong
        // row is noticed.
        Account("A1", "C1", {{"ADT_RptMergeBy", c.mergeBy}, {"ADT_FiscalYE", Variant::FromDate(fye - 100)}});
        Account("A2", "C2", {{"ADT_RptMergeBy", c.mergeBy}, {c.flag, true}, {"ADT_FiscalYE", Variant::FromDate(fye)}});
        auto rpt = NewLogic();
        rpt->RptRunType = c.kind;
        rpt->FeeMaster = c.feeFamily;
        rpt->SubRptAcctList = std::make_unique<StringList>();
        rpt->SubRptAcctList->Add("A1");
        rpt->SubRptAcctList->Add("A2");
        std::unique_ptr<TADOrec> adt, cdt;
        ASSERT_EQ(rpt->GetADTandCDTrecsForSubRptAcctList(adt, cdt, nullptr, nullptr), 0) << c.what;
        EXPECT_EQ(rpt->RptMstrAcctNum, c.master) << c.what;
        EXPECT_EQ(rpt->RptMstrClientId, c.client) << c.what;
        // The date is checked only where A2 wins.
        if (std::string(c.master) == "A2") {
            EXPECT_EQ(rpt->RptMstrFYEnd, fye) << c.what;
        }
        // All accounts are listed, not just the master, including in the cross-reference case.
        EXPECT_EQ(rpt->QuotedAcctList, "'A1','A2'") << c.what;
        ASSERT_NE(adt, nullptr);
        EXPECT_EQ(adt->RecordCount(), 2);
        ASSERT_NE(cdt, nullptr) << c.what;
        // The client query covers the clients of both accounts, even though only one of them is
        // kept as master client.
        EXPECT_EQ(cdt->RecordCount(), 2) << c.what;
    }
}

TEST_P(ReportDataSetDb, AFilterLeavingNoAccountAnswers1WithBothLinesAndUnknownAccountsWithTheirOwn) {
    Account("A1", "C1", {{"ADT_AccountType", "IRA"}});
    auto rpt = NewLogic();
    // Lower case against a stored "IRA", so the exclusion also has to ignore case in order to
    // empty the list.
    Option("ces_AccountTypeFilter", Variant(std::string("-ira")));
    StringList src, dropped;
    src.Add("A1");
    rpt->SubRptAcctList = rpt->GetFilteredGroupAcctList(src, dropped);
    std::unique_ptr<TADOrec> adt, cdt;
    // The list is empty, so the method stops before any account query and writes the two lines
    // about the filter.
    EXPECT_EQ(rpt->GetADTandCDTrecsForSubRptAcctList(adt, cdt, nullptr, nullptr), 1);
    EXPECT_EQ(DmLoggedCount("You have applied a Report Account Code filter which results in no accounts being "
                            "selected."),
              1);
    EXPECT_EQ(DmLoggedCount("Please correct your report special options settings.."), 1);
    EXPECT_EQ(adt, nullptr);

    // Now the list has an entry but the database has no such account. This takes the second way to
    // a result of 1, which has its own message.
    rpt->SubRptAcctList->Add("Z9");
    EXPECT_EQ(rpt->GetADTandCDTrecsForSubRptAcctList(adt, cdt, nullptr, nullptr), 1);
    EXPECT_EQ(DmLoggedCount("No accounts selected. Please correct your report special options settings for "
                            "Exclusions.."),
              1);
    EXPECT_EQ(adt, nullptr);
}

TEST_P(ReportDataSetDb, RunTimeSetUpTakesTheEarliestTradeDayCountsAccountsAndReadsTheOptions) {
    Account("A1", "C1");
    Account("A2", "C1");
    // The earlier trade belongs to the second account and lies at 18:00. The search must therefore
    // cover the whole list, and the time of day must be dropped.
    Insert(12, {{"PTR_ClientAccountNumber", "A2"}, {"PTR_Date", Variant::FromDate(EncodeDate(2021, 3, 4) + 0.75)},
                {"PTR_Symbol", "IBM"}, {"PTR_TAC", "BUY"}, {"PTR_Perturbed", true}});
    Insert(12, {{"PTR_ClientAccountNumber", "A1"}, {"PTR_Date", Variant::FromDate(EncodeDate(2022, 1, 5))},
                {"PTR_Symbol", "IBM"}, {"PTR_TAC", "BUY"}, {"PTR_Perturbed", false}});
    auto rpt = NewLogic();
    Option("ccb_HideLines", Variant(9));
    Option("ccb_SortGroupByValues", Variant(1));
    rpt->SubRptAcctList = std::make_unique<StringList>();
    rpt->SubRptAcctList->Add("A1");
    rpt->SubRptAcctList->Add("A2");
    // Left over from an earlier group, as it were. The set-up has to clear it.
    rpt->ExcludedSymbols = "XYZ";
    rpt->DoRepRuntimeSetup(params);
    // Run twice to show which members add up and which start again.
    rpt->DoRepRuntimeSetup(params);
    EXPECT_EQ(rpt->FirstTrnDate, EncodeDate(2021, 3, 4));
    // Two accounts in each of two runs. The first run logged 2, so the line with 4 occurs once.
    EXPECT_EQ(rpt->AcctsProcessed, 4);
    EXPECT_EQ(DmLoggedCount("Accts Processing Ct : 4"), 1);
    EXPECT_EQ(rpt->HiddenLines, 9);
    // Follows from the hidden-lines value of 9. The grand-total option itself is not set.
    EXPECT_TRUE(rpt->HideGrandTotal);
    EXPECT_EQ(rpt->SortGroupByValues, 1);
    EXPECT_FALSE(rpt->ShowSingleAcctSTs);
    EXPECT_TRUE(rpt->ExcludedSymbols.empty());
    EXPECT_EQ(rpt->RptEndDate, params.EndDate);
    EXPECT_TRUE(rpt->FXListsBuilt.empty());
    // No field from 1300 to 1397 is selected yet, so neither the list nor its log lines may
    // appear.
    EXPECT_FALSE(DmLogged("BuildFXList"));

    // By class and selection, over a template with group totals.
    test::BuildSmallTemplate(report);
    // Covers the forced value 9 of two run classes and the start of the exchange-rate range. The
    // remaining class shows the behaviour without a special rule.
    struct Case {
        const char* name;
        std::uint8_t runClass;
        bool fxField;
        std::uint8_t hiddenLines;
        double fxBack;  // days the exchange-rate list starts before the report start
    };
    const Case cases[] = {
        {"class 102 hides every line", 102, false, 9, 0},
        {"class 103 hides every line", 103, false, 9, 0},
        {"exchange-rate field", 10, true, 0, 0},
        {"class 25 rates reach five years back", 25, true, 0, 1830},
        {"class 26 rates reach five years back", 26, true, 0, 1830},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto logic = NewLogic();
        logic->RptRunClass = c.runClass;
        logic->SubRptAcctList = std::make_unique<StringList>();
        // Gives ids 1310, 1325 and 1326, all inside the tested range of 1300 to 1397. Selecting
        // one is enough to have the rates built.
        if (c.fxField) Select(*logic, 1300 + c.runClass);
        logic->TotalsList = std::make_unique<TTotalsList>(&report, &logic->RptFldsList);
        ASSERT_EQ(logic->TotalsList->Count(), 3);
        // Puts a value into the totals, so the zeros checked below prove that the set-up cleared
        // them.
        logic->TotalsList->CumulateField(0, 12.5);
        logic->DoRepRuntimeSetup(params);
        EXPECT_EQ(logic->HiddenLines, c.hiddenLines);
        EXPECT_EQ(logic->HideGrandTotal, c.hiddenLines == 9);
        for (int b = 0; b < logic->TotalsList->Count(); ++b)
            EXPECT_EQ(logic->TotalsList->ObjectAs<TStrListObj>(b)->CommaText(), "0,0");
        if (c.fxField) {
            ASSERT_EQ(logic->FXListsBuilt.size(), 1u);
            // Compared with the start date after the set-up, because the range is derived from the
            // final date and not from an earlier one.
            EXPECT_EQ(logic->FXListsBuilt[0].first, logic->RptStartDate - c.fxBack);
            EXPECT_EQ(logic->FXListsBuilt[0].second, logic->RptEndDate);
            // Counts whole lines by exact equality, blank at the end included, so the "Done" line
            // is not counted here.
            EXPECT_EQ(std::count(dm.Progress.begin(), dm.Progress.end(), "BuildFXList "), 1);
            EXPECT_EQ(std::count(dm.Progress.begin(), dm.Progress.end(), "BuildFXList Done"), 1);
        } else {
            EXPECT_TRUE(logic->FXListsBuilt.empty());
        }
    }
}

TEST_P(ReportDataSetDb, CustodianLookUpsAreCachedPerAccountAndId) {
    Insert(9, {{"ASA_CustodianAcctNum", "CUST-1"}, {"ASA_ClientAccountNumber", "A1"}, {"ASA_AcctID", "S1"},
               {"ASA_Symbol", "SUB"}, {"ASA_SweepFund", "MMF"}, {"ASA_Description", "Main"}});
    auto rpt = NewLogic();
    std::string symb = "old", sweep, descr = "old";
    // An empty id empties the symbol and the description, returns nothing and leaves no cache
    // entry.
    EXPECT_EQ(rpt->CustodianAcctLookup("A1", "", symb, sweep, descr), "");
    EXPECT_EQ(symb, "");
    EXPECT_EQ(rpt->SubAcctList->Count(), 0);
    const std::string first = rpt->CustodianAcctLookup("A1", "S1", symb, sweep, descr);
    EXPECT_EQ(first, "CUST-1");
    // With the table empty, the second look-up can only be answered from the cache.
    db.Execute("DELETE FROM " + std::string(RecTypeTableName(9)));
    // Emptied so that the values checked next cannot be left over from the first call.
    symb.clear();
    sweep.clear();
    descr.clear();
    EXPECT_EQ(rpt->CustodianAcctLookup("A1", "S1", symb, sweep, descr), "CUST-1");
    EXPECT_EQ(symb, "SUB");
    EXPECT_EQ(sweep, "MMF");
    EXPECT_EQ(descr, "Main");
    ASSERT_EQ(rpt->SubAcctList->Count(), 1);
    // Fixes the format of an entry, which the reading side splits again at "=" and ";".
    EXPECT_EQ((*rpt->SubAcctList)[0], "A1+S1=CUST-1;SUB;MMF;Main");
}

TEST_P(ReportDataSetDb, AGroupWhoseFilterLeavesNoAccountEndsTheDataPhaseAfterTheAccountRows) {
    Account("A1", "C1", {{"ADT_AccountType", "IRA"}});
    // Differs from A1 only in case, so both accounts must fall to the one exclusion.
    Account("A2", "C1", {{"ADT_AccountType", "ira"}});
    Group({"A1", "A2"});
    auto rpt = NewLogic();
    Option("ces_AccountTypeFilter", Variant(std::string("-IRA")));
    // Runs the whole data phase, not the single method, to show that a result of 1 from the
    // account step is passed on.
    EXPECT_EQ(rpt->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 1);
    // The recorder's last entry has to be the account step. Any later step would be working on a
    // group without accounts.
    EXPECT_EQ(rpt->Calls.back(), "GetADTandCDTrecsForSubRptAcctList");
    EXPECT_EQ(DmLoggedCount("You have applied a Report Account Code filter which results in no accounts being "
                            "selected."),
              1);
    EXPECT_EQ(DmLoggedCount("Please correct your report special options settings.."), 1);
    EXPECT_EQ(DmLoggedCount("All Accounts Filtered or Marked No Report"), 1);
    // Names the dropped accounts in list order, as GetFilteredGroupAcctList collected them.
    EXPECT_EQ(DmLoggedCount("Accts Excluded by Report Filter: A1,A2"), 1);
}

// The derived fixture is a suite of its own and needs its own instantiation. Cases defined with
// TEST_P do not run without one.
QV_BOTH_BACKENDS(ReportDataSetDb);
// These cases keep their rows in memory, so a second engine would only repeat them.
INSTANTIATE_TEST_SUITE_P(OneEngine, ReportDataSet, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::rbds_test
