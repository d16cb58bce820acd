/*
 * Checks the subtotal and totals lists against small in-memory rows with two break fields, rf_a
 * outside and rf_b inside. Each test sets the rows on a recording report logic, builds a list from
 * that logic and compares idents, counts, sums or logged lines. The lists are locals inside the
 * tests, so they are destroyed before TearDown releases the logic they borrow. Tests about
 * destruction use an inner block, so the effects can be checked after the list has gone.
 */
#include "reports/framework/rpt_BaseRep_totals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/rtl/Currency.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"

namespace qv::test {
namespace {

// Record objects and totals do not touch the database; one engine is enough.
class SubTotalsTest : public ReportLogicDb {
protected:
    void SetUp() override {
        ReportLogicDb::SetUp();
        // A skipped or failed base set-up leaves no ground for building the logic, so the test
        // stops here.
        if (IsSkipped() || HasFatalFailure()) return;
        logic = MakeLogic();
    }
    void TearDown() override {
        // The logic is released before the base class takes down what it was built on.
        logic.reset();
        ReportLogicDb::TearDown();
    }
    // Replaces the whole data set, so idents asked for afterwards come from the new rows.
    void Rows(const std::vector<TestRow>& rows) { logic->SetRptDataSet(MakeRowsDataSet(rows)); }
    TppBand* Footer(int g) { return report.Groups(g)->FooterBand(); }
    // Gives -1 for an ident that is not registered, which keeps "absent" apart from an object that
    // has counted 0 rows.
    int CountOf(TSubTotLists& l, const std::string& ident) {
        const int i = l.IndexOf(ident);
        return i < 0 ? -1 : l.ObjectAs<TRptRecObj>(i)->STCount;
    }
    // A null band is passed for a detail record; the caller owns the result, as it is not
    // registered in a list.
    std::unique_ptr<TRptRecObj> Detail() { return logic->CreateNewRptRecObj(nullptr, 0, 0); }

    std::unique_ptr<RecordingReport> logic;
};

TEST_P(SubTotalsTest, IdentsNameTheGroupValuesFromTheOutermostLevel) {
    Rows({{"X", "Y", 1}});
    TSubTotLists lists(logic.get());
    std::string ident;
    const auto inner = lists.GetCurSTIdentListforBand(Footer(1), nullptr, ident);
    EXPECT_EQ(ident, "Grp#0:rf_a=X_Grp#1:rf_b=Y");
    // The list holds the outer ident and then the full one, because each level is added as soon as
    // its part is appended.
    EXPECT_EQ(inner->CommaText(), "Grp#0:rf_a=X,Grp#0:rf_a=X_Grp#1:rf_b=Y");
    const auto outer = lists.GetCurSTIdentListforBand(Footer(0), nullptr, ident);
    EXPECT_EQ(ident, "Grp#0:rf_a=X");
    EXPECT_EQ(outer->Count(), 1);
    // No current row: nothing to name.
    logic->SetRptDataSet(MakeRowsDataSet({}));
    // An active but empty data set yields an empty list instead of idents without values.
    EXPECT_EQ(lists.GetCurSTIdentListforBand(Footer(1), nullptr, ident)->Count(), 0);
}

TEST_P(SubTotalsTest, DetailRowsAddToEveryNamedLevelAndTheGrandTotal) {
    struct Case {
        const char* a;
        const char* b;
        std::vector<std::string> idents;  // after the grand total
    };
    // The blank and the "*" cases expect the same ident, since both values make a level drop out
    // while the other keeps its number.
    const std::vector<Case> cases = {
        {"X", "Y", {"Grp#0:rf_a=X", "Grp#0:rf_a=X_Grp#1:rf_b=Y"}},
        {"*", "Y", {"Grp#1:rf_b=Y"}},
        {"", "Y", {"Grp#1:rf_b=Y"}},
        {"X", "*", {"Grp#0:rf_a=X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        Rows({{c.a, c.b, 2.5}});
        // A new list per case keeps the idents and counts of one case out of the next.
        TSubTotLists lists(logic.get());
        auto detail = Detail();
        lists.AddDetailRptRecObj(detail.get(), false);
        std::vector<std::string> expected{"grandtots_line"};
        expected.insert(expected.end(), c.idents.begin(), c.idents.end());
        EXPECT_EQ(lists.ToVector(), expected);
        for (const std::string& ident : expected) EXPECT_EQ(CountOf(lists, ident), 1) << ident;
        // The sum equals the amount of the single row, so the grand total received it exactly
        // once.
        EXPECT_DOUBLE_EQ(static_cast<CountingRecObj*>(lists.GrTotRecObj)->Sum, 2.5);
    }
}

// With rf_b at "*", one ident is left. The closed row is therefore reported for that ident first
// and for the grand total after it.
TEST_P(SubTotalsTest, ClosedRowsAlsoReachTheFamilyPerIdent) {
    Rows({{"X", "*", 1}});
    TSubTotLists lists(logic.get());
    auto detail = Detail();
    // Cleared after the objects are made, so the comparison covers just the calls from adding the
    // row.
    logic->Calls.clear();
    lists.AddDetailRptRecObj(detail.get(), true);
    EXPECT_EQ(logic->Calls, (std::vector<std::string>{"AccumulateClosedRecSTObj:Grp#0:rf_a=X",
                                                      "AccumulateClosedRecSTObj:grandtots_line"}));
    // Subtotal objects are not detail rows: they add nothing.
    logic->Calls.clear();
    lists.AddDetailRptRecObj(lists.GrTotRecObj, true);
    EXPECT_TRUE(logic->Calls.empty());
    EXPECT_EQ(CountOf(lists, "grandtots_line"), 1);
}

TEST_P(SubTotalsTest, BandLookUpsFindOrMakeTheLevelObject) {
    Rows({{"X", "Y", 1}});
    TSubTotLists lists(logic.get());
    // Starts with old text to show that the look-up clears the ident even when it returns null for
    // a missing band.
    std::string ident = "left over";
    EXPECT_EQ(lists.GetSubTotRptRecObjForBand(nullptr, ident), nullptr);
    EXPECT_EQ(ident, "");
    EXPECT_EQ(lists.GetSubTotRptRecObjForBand(report.SummaryBand(), ident), lists.GrTotRecObj);
    EXPECT_EQ(ident, "GrTotRecObj");

    // Nothing is registered for this row yet, so the look-up creates the object and enters it
    // under both idents of the row.
    TRptRecObj* inner = lists.GetSubTotRptRecObjForBand(Footer(1), ident);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->ObjBand, Footer(1));
    EXPECT_FALSE(inner->IsDetailRptObj);
    // Made before the row's outer level was registered: it stands for that level too (kept so).
    EXPECT_EQ(lists.GetSubTotRptRecObjForSTIdentStr("Grp#0:rf_a=X"), inner);
    EXPECT_EQ(lists.GetSubTotRptRecObjForSTIdentStr("Grp#0:rf_a=X_Grp#1:rf_b=Y"), inner);
    // The second look-up finds the full ident and returns the same object; a new one would start
    // without the sums.
    EXPECT_EQ(lists.GetSubTotRptRecObjForBand(Footer(1), ident), inner);
    EXPECT_EQ(lists.GetSubTotRptRecObjForSTIdentStr(""), nullptr);
    // An unknown ident gets an object of the innermost footer.
    TRptRecObj* fresh = lists.GetSubTotRptRecObjForSTIdentStr("Grp#0:rf_a=Q");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->ObjBand, Footer(1));
    // The summary band's own copy holds the grand total and belongs to the caller.
    auto detail = Detail();
    // The row goes to the object shared by both idents and to the grand total; the copy made next
    // must show that one row.
    lists.AddDetailRptRecObj(detail.get(), false);
    std::unique_ptr<TRptRecObj> copy = lists.CreateGrandTotalCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->STCount, 1);
    EXPECT_EQ(copy->ObjBand, report.SummaryBand());
    EXPECT_EQ(lists.CreateSubTotRptRecObjForBand(report.SummaryBand()), nullptr);
}

TEST_P(SubTotalsTest, ObjectsMadeForAGroupBandAlwaysBelongToTheList) {
    Rows({{"X", "Y", 1}});
    TSubTotLists lists(logic.get());
    struct Case {
        const char* name;
        int level;
    };
    // The second and third objects find every ident of the row taken.
    for (const Case& c : {Case{"inner, idents free", 1}, Case{"inner, idents taken", 1}, Case{"outer, taken", 0}}) {
        SCOPED_TRACE(c.name);
        TRptRecObj* obj = lists.CreateSubTotRptRecObjForBand(Footer(c.level));
        ASSERT_NE(obj, nullptr);
        // Ownership is judged by the object's presence in the list, whichever ident it got.
        EXPECT_GE(lists.IndexOfObject(obj), 0);
        EXPECT_EQ(obj->ObjBand, Footer(c.level));
    }
}

TEST_P(SubTotalsTest, PeriodRecordsEmptyTheirCashFlowsAndSubtotalRowsStayWithTheFamily) {
    logic->PeriodRecords = true;
    Rows({{"X", "Y", 1}});
    std::vector<TRptRecObj*> left;
    {
        PeriodRecObj::Destroyed = 0;
        TSubTotLists lists(logic.get());
        auto detail = Detail();
        auto* period = static_cast<PeriodRecObj*>(detail.get());
        // One cash flow is enough to tell a list that was kept from one that was emptied.
        period->CFlist.AddtoCFList(45000, Currency::FromDouble(10), {}, {}, {}, {}, {}, 0, 0);
        lists.AddDetailRptRecObj(detail.get(), false);
        EXPECT_EQ(period->CFlist.Count(), 1) << "calculations not done: kept";
        period->PeriodCalcsDone = true;
        lists.AddDetailRptRecObj(detail.get(), false);
        EXPECT_EQ(period->CFlist.Count(), 0);
        // A subtotal row with a symbol is the list's to free; the others stay with the family.
        lists.GetSubTotRptRecObjForSTIdentStr("Grp#0:rf_a=X")->Symbol = "IBM";
        // Collects the objects the list will not free, so that the test can delete them itself.
        for (int i = 0; i < lists.Count(); ++i)
            if (auto* o = lists.ObjectAs<TRptRecObj>(i); o != lists.GrTotRecObj && o->Symbol.empty())
                left.push_back(o);
        // Earlier log lines are dropped here, leaving those written when the list goes out of
        // scope.
        dm.Progress.clear();
    }
    EXPECT_EQ(PeriodRecObj::Destroyed, 3);  // grand total, "IBM" and the detail row
    // One object remains, the one for the inner level, because the outer one was given a symbol.
    ASSERT_EQ(left.size(), 1u);
    std::unique_ptr<TRptRecObj> keep(left[0]);
    EXPECT_EQ(dm.Progress, (std::vector<std::string>{"TSubTotLists.Destroy", "TSubTotLists.Destroy done"}));
}

TEST_P(SubTotalsTest, DestructionLeavesAndLogsObjectsItDoesNotKnow) {
    Rows({{"X", "Y", 1}});
    // Owned outside the block: if the list freed it as well, it would be deleted twice.
    auto stranger = std::make_unique<TObject>();
    {
        TSubTotLists lists(logic.get());
        auto inner = std::make_unique<TStrListObj>();
        // A record object inside a nested list makes the destructor go one level down.
        inner->AddObject("deep", logic->CreateNewRptRecObj(Footer(0), 0, 0).release());
        lists.AddObject("nested", inner.release());
        lists.AddObject("stranger", stranger.get());
        dm.Progress.clear();
    }
    // Entries are handled from the last one, but just the unknown object writes a line between
    // start and end.
    EXPECT_EQ(dm.Progress, (std::vector<std::string>{"TSubTotLists.Destroy", "Unknown Obj. in TSubTotLists",
                                                     "TSubTotLists.Destroy done"}));
}

TEST_P(SubTotalsTest, RunningTotalsPerFooterBandAndSummary) {
    // Two numeric catalogue fields (market value, cost), two groups and the summary band.
    TTotalsList totals(&report, &logic->RptFldsList);
    // Two group footers and the summary band give three entries.
    ASSERT_EQ(totals.Count(), 3);
    EXPECT_EQ(totals.TotNamesList.Count(), 2);
    for (int b = 0; b < totals.Count(); ++b) EXPECT_EQ(totals.ObjectAs<TStrListObj>(b)->CommaText(), "0,0");
    EXPECT_EQ(totals[2], report.SummaryBand()->Name());

    const int mkt = totals.TotNamesList.IndexOfName(std::to_string(tf::MktValue));
    // The number and the numeric text add up to 19.75 in every band, while the null adds nothing.
    totals.CumulateField(mkt, 12.5);
    totals.CumulateField(mkt, Variant("7.25"));
    totals.CumulateField(mkt, Variant::Null());
    totals.CumulateField(7, 1.0);  // no such entry
    for (TppBand* band : {Footer(0), Footer(1), static_cast<TppBand*>(report.SummaryBand())})
        EXPECT_DOUBLE_EQ(totals.GetTotalValue(band, tf::MktValue).AsDouble(), 19.75) << band->Name();
    EXPECT_DOUBLE_EQ(totals.GetTotalValue(Footer(0), tf::Cost).AsDouble(), 0);
    EXPECT_DOUBLE_EQ(totals.GetTotalValue(Footer(0), tf::Acct).AsDouble(), 0) << "not a total field";
    EXPECT_DOUBLE_EQ(totals.GetTotalValue(report.HeaderBand(), tf::MktValue).AsDouble(), 0);
    EXPECT_DOUBLE_EQ(totals.GetTotalValue(nullptr, tf::MktValue).AsDouble(), 0);

    totals.ClearData(0);
    // Index 9 lies outside the three bands and must leave them as they are.
    totals.ClearData(9);
    EXPECT_DOUBLE_EQ(totals.GetTotalValue(Footer(0), tf::MktValue).AsDouble(), 0);
    EXPECT_DOUBLE_EQ(totals.GetTotalValue(Footer(1), tf::MktValue).AsDouble(), 19.75);
}

INSTANTIATE_TEST_SUITE_P(SQLite, SubTotalsTest, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

}  // namespace
}  // namespace qv::test
