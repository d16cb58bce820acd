/*
 * Checks the report logic base class in two stages: what its creation settles, and what the later
 * data phase does for a group of accounts. A creation test sets options on the data module and
 * builds a small template in a report. It then makes the logic object and inspects its fields and
 * the logged lines. A data test also stores account rows, runs
 * CreateFillPrecomputeExpandEtcRptDataSet and looks at the order of the family calls, the account
 * list and the clean-up. Options, parameters and template have to be in place before the logic
 * object is made, because creation reads them. The tests share the fixture's data module,
 * parameters, group and progress log, so several clear the log before the step they measure.
 */
#include "reports/framework/rpt_BaseRep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "finops/TFsvOps.h"
#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/rtl/Exception.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/rpt_Procs.h"
#include "finops/testsupport/AccountRowsDb.h"
#include "reports/framework/testsupport/ReportLogicTestSupport.h"
#include "schema/TGlobalBL.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_Types.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv::test {
namespace {

// Creation reads only the template, the options and the catalogue: one engine is enough.
class ReportLogicCreateTest : public ReportLogicDb {};

// Levels 0, 1 and 2 have their own share of the detail region, and level 9 stands for the deeper
// ones. The space after is chosen by level as well: prime for 0, second for 1 and other from 2 on.
TEST_P(ReportLogicCreateTest, GroupSpacingsFollowTheDetailRegionAndTheSpaceAfter) {
    struct Case {
        const char* name;
        bool dataRegion;
        float height;
        float prime, second, other;
        double at0, at1, at2, at9;
    };
    // In the last case the two sources add up: with a 1-inch region and 0.1 after, level 1 gets
    // 0.15 + 0.1 = 0.25, level 2 gets 0.07 + 0.1 = 0.17, and level 9 gets 0 + 0.1 = 0.1. Without a
    // region the space after stands alone but is limited at both ends: 0.5 becomes 0.3 and -0.1
    // becomes -0.03, while -0.02 passes unchanged.
    const std::vector<Case> cases = {
        {"1-inch region", true, 1.0f, 0, 0, 0, 0.3, 0.15, 0.07, 0},
        {"no region, 0.5 after", false, 0, 0.5f, 0.5f, 0.5f, 0.3, 0.3, 0.3, 0.3},
        {"no region, -0.1 after", false, 0, -0.1f, -0.1f, -0.1f, -0.03, -0.03, -0.03, -0.03},
        {"kinds by level", false, 0, 0.1f, 0.2f, -0.02f, 0.1, 0.2, -0.02, -0.02},
        {"region plus space", true, 1.0f, 0, 0.1f, 0.1f, 0.3, 0.25, 0.17, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the logic object so that it is destroyed after it; the logic object
        // works on this report through dm.Report.
        TppReport r;
        dm.Report = &r;
        dm.GrpSpaceAfter = {c.prime, c.second, c.other};
        TemplateSpec spec;
        spec.DataRegion = c.dataRegion;
        spec.DataRegionHeight = c.height;
        BuildSmallTemplate(r, spec);
        auto logic = MakeReportLogic<RecordingReport>(&dm, &params);
        EXPECT_NEAR(logic->GroupSpacingsArray[0], c.at0, 1e-6);
        EXPECT_NEAR(logic->GroupSpacingsArray[1], c.at1, 1e-6);
        EXPECT_NEAR(logic->GroupSpacingsArray[2], c.at2, 1e-6);
        EXPECT_NEAR(logic->GroupSpacingsArray[9], c.at9, 1e-6);
    }
}

TEST_P(ReportLogicCreateTest, TemplateComponentsAndBreaksSelectReportFields) {
    TemplateSpec spec;
    // Four kinds of break in one template: a plain report field, two slf_ fields, and a name that
    // is in no catalogue.
    spec.Breaks = {"rf_a", "slf_SecType", "slf_SecGroup", "zz_NotAField"};
    spec.DetailFields = {"RF_MKTVALUE"};
    // Sort fields reach the selection too. Neither of these is a break, so the first of them,
    // rf_Cost, becomes FirstNonGrpSortFld.
    dm.SecSortFields.Add("rf_Cost=1");
    dm.SecSortFields.Add("rf_MktValue=0");
    auto logic = MakeLogic(spec);

    EXPECT_TRUE(logic->SelectedFieldsSets[0].Has(tf::MktValue));
    EXPECT_FALSE(logic->SelectedFieldsSets[0].Has(tf::Acct));
    // The template wrote this name in capitals, and the lookup in small letters still has to find
    // it.
    EXPECT_GE(logic->SelectedFldNameList.IndexOf("rf_mktvalue"), 0);

    ASSERT_EQ(logic->BreakList.Count(), 4);
    auto brk = [&](int i) { return logic->BreakList.ObjectAs<TBreakObj>(i); };
    EXPECT_EQ(brk(0)->SubTotFldName, "rf_a");
    EXPECT_TRUE(SameText(brk(0)->BreakFldName, "rf_a"));
    EXPECT_TRUE(brk(0)->BreakValue.IsNull());
    EXPECT_EQ(brk(0)->DetailCount, 0);
    // An unknown break keeps its place in the list and its subtotal name, but its break field
    // stays empty. Dropping it instead would shift the index of any break behind it.
    EXPECT_EQ(brk(3)->SubTotFldName, "zz_NotAField");
    EXPECT_EQ(brk(3)->BreakFldName, "");
    EXPECT_TRUE(logic->SelectedFieldsSets[0].Has(tf::A));
    EXPECT_TRUE(logic->SelectedFieldsSets[0].Has(tf::SecGroup));
    // Two breaks start with slf_; the first in template order is taken.
    EXPECT_TRUE(SameText(logic->PrimeSLFBreakFldName, "slf_SecType")) << logic->PrimeSLFBreakFldName;

    EXPECT_EQ(logic->FirstNonGrpSortFld, "rf_Cost");
    EXPECT_GE(logic->SelectedFldNameList.IndexOf("rf_Cost"), 0);
    // The name list also holds names that match no field, so it can contain more than the selected
    // field sets do.
    EXPECT_GE(logic->SelectedFldNameList.IndexOf("zz_NotAField"), 0);
}

TEST_P(ReportLogicCreateTest, CreationTakesTheCatalogueAndRunsTheFamilysLayoutStep) {
    TemplateSpec spec;
    spec.Breaks = {"rf_a", "rf_b", "rf_Acct"};
    spec.PageStyle = true;
    // Set to two passes beforehand, so that finding one pass below proves creation changed it.
    report.PassSetting = psTwoPass;
    auto logic = MakeLogic(spec);

    // Of the calls the recording family notes, creation makes just the layout one. The data phase
    // calls must not run yet, as no accounts have been read.
    EXPECT_EQ(logic->Calls, std::vector<std::string>{"MassageDataRegionsLayout"});
    EXPECT_EQ(logic->RptSetup, nullptr);
    EXPECT_EQ(logic->RptRunClass, 10);
    EXPECT_EQ(logic->RptRunType, tReportTypes::pfReport);
    // These counts and the name at position 2000 pin the catalogues' size and order. Adding an
    // entry, or inserting a name ahead of that position, means updating them.
    EXPECT_EQ(logic->RptFldsList.Count(), 7);
    EXPECT_EQ(logic->OptionsList.Count(), 19);
    ASSERT_GT(logic->FldNameList->Count(), 2000);
    EXPECT_EQ((*logic->FldNameList)[2000], "rf_Closed");

    EXPECT_EQ(report.PassSetting, psOnePass);
    // With three breaks, the first two groups lose KeepTogether and the last one has it.
    EXPECT_FALSE(report.Groups(0)->KeepTogether);
    EXPECT_FALSE(report.Groups(1)->KeepTogether);
    EXPECT_TRUE(report.Groups(2)->KeepTogether);

    ASSERT_NE(logic->DetailRgn, nullptr);
    EXPECT_TRUE(logic->DetailRgn->Stretch);
    ASSERT_NE(logic->ColLblRgn, nullptr);
    EXPECT_EQ(logic->ColLblRgn->Name(), "rgn_collbls");
    ASSERT_NE(logic->GrTotRgn, nullptr);
    EXPECT_EQ(logic->AfterGTRgn, nullptr);
    ASSERT_NE(logic->AllPageBdrRgn, nullptr);
    // Both fields point to the same region object when the template has the all-page border; the
    // body variant stays null.
    EXPECT_EQ(logic->PageStyleAllRgn, logic->AllPageBdrRgn);
    EXPECT_EQ(logic->PageStyleBodyRgn, nullptr);

    // Visible bands and components; data fields keep a copy of their font.
    const int label = logic->OrigVisibleList.IndexOf("lb_rf_mktvalue=RF_MKTVALUE");
    EXPECT_GE(label, 0);
    const int data = logic->OrigVisibleList.IndexOf("rf_mktvalue=");
    // This has to stop the test on failure, because the index is used on the list in the next
    // check. Entries have the form name=field in which the part after the sign is empty for data
    // fields and bands.
    ASSERT_GE(data, 0);
    EXPECT_NE(logic->OrigVisibleList.ObjectAs<TOrigFontObj>(data), nullptr);
    EXPECT_GE(logic->OrigVisibleList.IndexOf(LowerCase(report.DetailBand()->Name()) + "="), 0);

    EXPECT_EQ(logic->OrigRTStartDate, params.StartDate);
    EXPECT_EQ(logic->DataStartDate, params.StartDate);
    EXPECT_EQ(logic->OrigGroupAcctList.Count(), group.Count());
    EXPECT_DOUBLE_EQ(logic->ROIdaysPerYear, 365.0);
    // -1 means that no account description field was chosen; 0 would not say that clearly, since
    // FieldIdByName uses it for a name it cannot find.
    EXPECT_EQ(logic->AcctSubDescrFld, -1);
}

TEST_P(ReportLogicCreateTest, OptionsReadAtCreation) {
    const int accountType = FieldIdByName(3, "ADT_AccountType");
    ASSERT_NE(accountType, 0);
    const auto formats = DateFormatChoices();

    {
        SCOPED_TRACE("defaults");
        auto logic = MakeLogic();
        EXPECT_FALSE(logic->IsRotated);
        EXPECT_EQ(logic->AcctSubDescrFld, -1);
        EXPECT_EQ(logic->HdrDateFormat, logic->RptFormatSettings.ShortDateFormat);
        // The header format is logged only when an option changes it, whereas the body format is
        // logged even with the defaults.
        EXPECT_FALSE(DmLogged("Header/Title Date FormatSettings="));
        EXPECT_TRUE(DmLogged("Body Date FormatSettings="));
        EXPECT_EQ(logic->ExcludedTypesList->Count(), 0);
        EXPECT_FALSE(DmLogged("TYPE EXCLUSIONS ACTIVE!!: "));
    }
    {
        SCOPED_TRACE("set");
        TppReport r;
        dm.Report = &r;
        // Both creations write to the same log, so it is emptied to let the counts below cover
        // this one alone.
        dm.Progress.clear();
        Option("ccb_AcctSubDescrFld", 2);
        Option("ccb_DateFormat", 3);
        // Expected to come out as EQ,PFD: the text from the double slash on is dropped and the
        // codes are put in capitals.
        Option("ces_ExcludedSecTypes", "eq,pfd // old");
        // A stored but empty list must behave like no list at all: nothing included by name, and
        // no line about active inclusions.
        Option("ces_IncludedSecTypes", "");
        Option("cb_RotatedOrientation", true);
        // 300 characters go in and 255 are kept.
        Option("ces_MiscCustomSpecs", std::string(300, 'm'));
        Option("ces_HideDetailTypes", "cash");
        BuildSmallTemplate(r);
        auto logic = MakeReportLogic<RecordingReport>(&dm, &params);
        EXPECT_TRUE(logic->IsRotated);
        EXPECT_EQ(logic->AcctSubDescrFld, accountType);
        // The stored number is a zero-based index into the format choices, so 3 picks the fourth.
        EXPECT_EQ(logic->HdrDateFormat, (*formats)[3]);
        EXPECT_EQ(logic->HdrFormatSettings.ShortDateFormat, (*formats)[3]);
        EXPECT_EQ(DmLoggedCount("Header/Title Date FormatSettings=" + (*formats)[3]), 1);
        EXPECT_EQ(logic->ExcludedTypesList->CommaText(), "EQ,PFD");
        EXPECT_EQ(DmLoggedCount("TYPE EXCLUSIONS ACTIVE!!: EQ,PFD"), 1);
        EXPECT_EQ(logic->IncludedTypesList->Count(), 0);
        EXPECT_FALSE(DmLogged("TYPE INCLUSIONS ACTIVE!!: "));
        EXPECT_EQ(logic->MiscCustomSpecs.size(), 255u);
        EXPECT_EQ(logic->HideDetailTypes, "cash");

        // Text files are never turned; a date format past the choices keeps the global one.
        TppReport r2;
        dm.Report = &r2;
        dm.Progress.clear();
        // Without this the options set for the first report would still apply to the second.
        dm.SplOptions.clear();
        Option("cb_RotatedOrientation", true);
        // The count is the first index past the end: with n choices the valid ones run from 0 to n
        // - 1.
        Option("ccb_DateFormat", formats->Count());
        params.OutputDest = "TextFile";
        BuildSmallTemplate(r2);
        auto text = MakeReportLogic<RecordingReport>(&dm, &params);
        EXPECT_FALSE(text->IsRotated);
        EXPECT_EQ(text->HdrDateFormat, text->RptFormatSettings.ShortDateFormat);
        EXPECT_FALSE(DmLogged("Header/Title Date FormatSettings="));
    }
}

// The name's prefix decides the empty value of an option that is not catalogued: false for cb_, 0
// for ccb_ and an empty string for ces_. With the second argument true, a choice is returned as
// its text instead of its index, so the stored 2 of ccb_HideLines reads as First_STs.
TEST_P(ReportLogicCreateTest, SpecialOptionsReadStoredValueElseCatalogueElseEmptyOfTheirKind) {
    Option("ccb_HideLines", 2);
    Option("cb_HideGrandTotal", Variant::Null());
    auto logic = MakeLogic();
    struct Case {
        const char* name;
        bool eq;
        Variant expected;
    };
    const std::vector<Case> cases = {
        {"ccb_HideLines", false, 2},
        {"ccb_HideLines", true, "First_STs"},
        {"ccb_GroupDescription", false, 0},
        {"ccb_GroupDescription", true, "GroupID+Description"},
        {"cb_HideGrandTotal", false, false},
        {"cb_NotCatalogued", false, false},
        {"ccb_NotCatalogued", false, 0},
        {"ces_NotCatalogued", false, std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.eq ? " as text" : ""));
        const Variant v = logic->GetSpecialOptionValue(c.name, c.eq);
        // Both sides are compared as text, so a case passes on equal text whatever type the
        // variant holds.
        EXPECT_EQ(v.AsString(), c.expected.AsString());
    }
}

TEST_P(ReportLogicCreateTest, UnreadableStoredOptionsAreLoggedByNameAndReadAsEmpty) {
    Option("cb_MultiLineDetail", "yes");
    Option("ccb_DateFormat", "x");
    Option("cb_HideGrandTotal", true);
    // A number stored as text is still readable: this gives 2 and logs nothing, unlike the x
    // above.
    Option("ccb_HideLines", "2");
    auto logic = MakeLogic();
    EXPECT_FALSE(logic->IsMultiLineDetail);
    EXPECT_EQ(logic->HdrDateFormat, logic->RptFormatSettings.ShortDateFormat);
    struct Case {
        const char* name;
        bool asBool;
        int expected;
        const char* logged;  // nullptr: nothing logged
    };
    // The message is tied to a stored value that cannot be read. A name that is neither stored nor
    // catalogued gives the same false or 0, but silently.
    const Case cases[] = {
        {"cb_MultiLineDetail", true, 0, "cb_MultiLineDetail: stored value 'yes' is not valid; the default is used"},
        {"ccb_DateFormat", false, 0, "ccb_DateFormat: stored value 'x' is not valid; the default is used"},
        {"cb_HideGrandTotal", true, 1, nullptr},
        {"ccb_HideLines", false, 2, nullptr},
        {"cb_NotCatalogued", true, 0, nullptr},
        {"ccb_NotCatalogued", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creation has already read some of these options and may have logged them; clearing
        // leaves just the line from the direct read.
        dm.Progress.clear();
        EXPECT_EQ(c.asBool ? int(logic->OptionBool(c.name)) : logic->OptionInt(c.name), c.expected);
        if (c.logged) {
            EXPECT_EQ(dm.Progress, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(dm.Progress.empty());
        }
    }
}

TEST_P(ReportLogicCreateTest, ReportLogLinesGoThroughTheFacadeToTheDataModule) {
    auto logic = MakeLogic();
    dm.Progress.clear();
    // The result tells whether the line was written: 1 for the plain one, 0 for the level 4 one,
    // which is held back while diagnostics mode is off.
    EXPECT_EQ(logic->WriteToReportLog("plain line"), 1);
    EXPECT_EQ(logic->WriteToReportLog("diagnostic line", 4), 0);
    EXPECT_EQ(dm.Progress, std::vector<std::string>{"plain line"});
    // The destructor still writes to the log, so the data module has to outlive the logic object.
    logic.reset();
    EXPECT_TRUE(DmLogged("TBaseReport.Destroy"));
}

// A fund family that keeps the facade after its logic object is gone.
class FacadeKeepingReport : public RecordingReport {
public:
    FacadeKeepingReport(TBaseRepDM* dm, TDMInfoRec* params, std::optional<TFacadeHandOver>& keep)
        : RecordingReport(dm, params), keep_(keep) {}
    // The hand-over has to happen in this destructor, while the base part is still whole; the base
    // destructor runs afterwards and would otherwise take the facade with it.
    ~FacadeKeepingReport() override { keep_.emplace(ReleaseFacade()); }

private:
    // Refers to the caller's variable, which must therefore outlive this object, as the value is
    // stored during destruction.
    std::optional<TFacadeHandOver>& keep_;
};

TEST_P(ReportLogicCreateTest, AFamilyKeepingTheFacadeKeepsItsCallBack) {
    BuildSmallTemplate(report);
    std::optional<TFacadeHandOver> kept;
    auto logic = MakeReportLogic<FacadeKeepingReport>(&dm, &params, kept);
    EXPECT_NE(logic->PfCalcs, nullptr);
    logic.reset();
    // Filled by the destructor alone, so this also shows that the reset above really destroyed the
    // object.
    ASSERT_TRUE(kept.has_value());
    ASSERT_NE(kept->Ops, nullptr);
    ASSERT_NE(kept->CallBack, nullptr);
    dm.Progress.clear();
    // The facade reports through its call-back, which is why the two are handed over together. The
    // line must still arrive at the data module with the logic object gone.
    EXPECT_TRUE(kept->Ops->Progress("kept facade line"));
    EXPECT_EQ(dm.Progress, std::vector<std::string>{"kept facade line"});
    EXPECT_EQ(kept->Ops->DBConnection(), dm.DBConnection());
}

TEST_P(ReportLogicCreateTest, BaseHooksAnswerTheirDefaults) {
    auto logic = MakeLogic();
    // Starts as 5 so that a hook which did nothing would be noticed.
    Variant v = 5;
    logic->GetEmptyVarValue(nullptr, v);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(logic->ExpandRptDataSet(nullptr), 0);
    std::vector<TppComponent*> comps;
    EXPECT_EQ(logic->GetTempComponentsList(comps), 1);
    EXPECT_TRUE(logic->GetValueForSpCalcSTField(1, 1, nullptr, 3).IsNull());
    EXPECT_FALSE(logic->SearchesFeeMasterAcct());
    auto detail = logic->CreateNewRptRecObj(report.DetailBand(), 0, 0);
    EXPECT_TRUE(detail->IsDetailRptObj);
    auto footer = logic->CreateNewRptRecObj(report.Groups(0)->FooterBand(), 0, 0);
    EXPECT_FALSE(footer->IsDetailRptObj);
    EXPECT_EQ(footer->ObjBand, report.Groups(0)->FooterBand());

    // Record objects read the current row of the report data set.
    logic->SetRptDataSet(MakeRowsDataSet({{"X", "Y", 12.5}}));
    // The record object was made before this data set was assigned, so it must look up the data
    // set when asked and not when created.
    EXPECT_DOUBLE_EQ(detail->GetFldValue(tf::MktValue, 0).AsDouble(), 12.5);
    EXPECT_EQ(detail->GetFldValue(tf::Cost, 0).AsDouble(), 0.0) << "no such column: the float's empty value";
    // An id that belongs to no field gives null, while a known field without a column gives the
    // empty value of its type.
    EXPECT_TRUE(detail->GetFldValue(99999, 0).IsNull());
    // A pre-computation replaces the subtotal lists.
    logic->DoPreRptComputations(nullptr);
    TSubTotLists* first = logic->SubTotLists.get();
    ASSERT_NE(first, nullptr);
    // The second run must free the first lists. A new object may land at the freed address, so
    // comparing pointers would prove nothing; the destructor's log line does.
    logic->DoPreRptComputations(nullptr);
    EXPECT_NE(logic->SubTotLists.get(), nullptr);
    EXPECT_TRUE(DmLogged("TSubTotLists.Destroy done"));
}

TEST_P(ReportLogicCreateTest, DateListDropsPeriodsWhollyBeforeTheDataStart) {
    const TDateTime end = EncodeDate(2023, 12, 31);
    const TDateTime firstTrade = EncodeDate(2019, 1, 15);
    Option("ces_Periodicity", "3Y,2Y,1Y,1Q");
    auto logic = MakeLogic();
    // These dates are set by hand because the test calls ResetRptDateList directly, without
    // running the data phase.
    logic->RptEndDate = end;
    logic->FirstTrnDate = firstTrade;
    struct Case {
        const char* name;
        int dataStartAfter;  // index of the reference period whose start the data start follows; -1 before all
        int dropped;
    };
    for (const Case& c : std::vector<Case>{{"data from the first", -1, 0}, {"data inside the second", 1, 1}}) {
        SCOPED_TRACE(c.name);
        TRptDateList ref;
        ref.MakeRptDates(firstTrade, end, firstTrade, "3Y,2Y,1Y,1Q", 0, "");
        ASSERT_EQ(ref.Count(), 4);
        // In the second case the data starts ten days into the period at index 1, so the period at
        // index 0 lies wholly before it and is dropped, while index 1 is kept because it is only
        // partly before.
        logic->DataStartDate = c.dataStartAfter < 0 ? firstTrade : ref.Items(c.dataStartAfter).FromDateVal + 10;
        ref.MakeRptDates(logic->DataStartDate, end, firstTrade, "3Y,2Y,1Y,1Q", 0, "");
        logic->ResetRptDateList();
        const TRptDateList& got = *logic->RptDateList;
        ASSERT_EQ(got.Count(), ref.Count() - c.dropped);
        // Kept periods are compared with an offset: with one dropped, got 1 matches reference 2
        // and got 2 matches reference 3. Index 0 is left out because its start may have been
        // moved.
        for (int i = 1; i < got.Count(); ++i) EXPECT_EQ(got.Items(i).FromDateVal, ref.Items(i + c.dropped).FromDateVal);
        if (c.dropped > 0) {
            EXPECT_EQ(got.Items(0).FromDateVal, firstTrade) << "the first kept period reaches back to the first trade";
            EXPECT_EQ(got.Items(0).ToDateVal, ref.Items(c.dropped).ToDateVal);
        } else {
            EXPECT_EQ(got.Items(0).FromDateVal, ref.Items(0).FromDateVal);
        }
    }
}

// A TEST_P suite runs for the values listed here, so each test of this class runs once.
INSTANTIATE_TEST_SUITE_P(SQLite, ReportLogicCreateTest, ::testing::Values(DbBackend::SQLite), testdb::BackendName);

// The data phase reads accounts and tax rates through the facade: both engines.
class ReportDataPhaseTest : public AccountRowsDb<ReportLogicDb> {
protected:
    void SetUp() override {
        AccountRowsDb<ReportLogicDb>::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the rows below would be inserted into a database that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        Account("A1", "T1");
        // Same tax identifier as A1 but a different account type, so that a filter on the type can
        // split the pair.
        Account("A2", "T1", "", {{"ADT_AccountType", "IRA"}});
        Group({"A1", "A2"});
    }
    // A logic object over a fresh template for a group of the accounts given.
    std::unique_ptr<RecordingReport> LogicForGroup(TppReport& r, const std::vector<const char*>& accts) {
        dm.Report = &r;
        BuildSmallTemplate(r);
        Group(accts);
        return MakeReportLogic<RecordingReport>(&dm, &params);
    }
};

TEST_P(ReportDataPhaseTest, FamilyVirtualsRunInOrderOverTheFilteredAccounts) {
    // The leading minus excludes the type, so A2 drops out and A1 stays.
    Option("ces_AccountTypeFilter", "-IRA");
    auto logic = MakeLogic();
    logic->Rows = RecordingReport::AcctRows::FromFacade;
    // Removes the layout call noted during creation, leaving the data phase calls alone in the
    // list.
    logic->Calls.clear();
    EXPECT_EQ(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 0);
    EXPECT_EQ(logic->Calls,
              (std::vector<std::string>{"GetADTandCDTrecsForSubRptAcctList", "DoRepRuntimeSetup", "FillRptDataSet",
                                        "DoPreRptComputations", "FillDataSetCustFields", "ExpandRptDataSet",
                                        "MassageRptDataSetFinalSort"}));
    EXPECT_EQ(logic->GroupSeenByFill, "A1") << "the family sees the filtered accounts";
    EXPECT_EQ(logic->SubRptAcctList->CommaText(), "A1");
    // The run's list pointer is swapped for the filtered list while the family works. Afterwards
    // it must point to the original object again, and that object must still hold both accounts.
    EXPECT_EQ(params.GroupedAccountsList, &group) << "the run's list is back";
    EXPECT_EQ(group.CommaText(), "A1,A2");
    EXPECT_FALSE(logic->SubRptAcctList->CaseSensitive());
    EXPECT_NE(logic->ATXrecs, nullptr);
    EXPECT_NE(logic->SubTotLists, nullptr);
    for (const char* line : {"DoRepRuntimeSetup - Creating, Filling, PreComputing, Expanding RptDataSet...",
                             "Accts Excluded by Report Filter: ", "ExcludedAcctList freed..",
                             "GetADTandCDTrecsForSubRptAcctList..", "ReloadAcctLogoImages",
                             "CreateFillPrecomputeExpandEtcRptDataSet.FillRptDataSet", "  B4 calling ExpandRptDataSet",
                             "Report Pre computations done..."})
        EXPECT_TRUE(DmLogged(line)) << line;
    // A diagnostic line: written with its number only in diagnostics mode, which is off.
    EXPECT_FALSE(DmLogged("GetRptDataSet.RecordCount=2"));
    EXPECT_TRUE(DmLogged("Accts Excluded by Report Filter: A2"));
}

// Both ways of ending up without accounts return 1, where a normal run returns 0. No setup, fill
// or later step may run after that.
TEST_P(ReportDataPhaseTest, GroupWithNothingToReportStopsAfterReadingAccounts) {
    struct Case {
        const char* name;
        RecordingReport::AcctRows rows;
        std::vector<const char*> accts;
    };
    const std::vector<Case> cases = {
        {"family reads nothing", RecordingReport::AcctRows::NothingToRead, {"A1"}},
        {"accounts not in the table", RecordingReport::AcctRows::FromFacade, {"ZZ9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TppReport r;
        auto logic = LogicForGroup(r, c.accts);
        logic->Rows = c.rows;
        logic->Calls.clear();
        dm.Progress.clear();
        EXPECT_EQ(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 1);
        EXPECT_EQ(logic->Calls, std::vector<std::string>{"GetADTandCDTrecsForSubRptAcctList"});
        EXPECT_EQ(DmLoggedCount("All Accounts Filtered or Marked No Report"), 1);
        // Counts whole lines equal to this text, so a longer progress line starting with the same
        // word does not match.
        EXPECT_EQ(std::count(dm.Progress.begin(), dm.Progress.end(), "DoRepRuntimeSetup"), 0);
        EXPECT_EQ(params.GroupedAccountsList, &group);
    }
}

TEST_P(ReportDataPhaseTest, AFamilyThatThrowsLeavesTheGroupedListRestored) {
    Option("ces_AccountTypeFilter", "-IRA");
    auto logic = MakeLogic();
    logic->Rows = RecordingReport::AcctRows::FromFacade;
    // The exception comes while the filtered list is in place, as the A1 seen by the fill shows.
    // The restore therefore has to work on the way out of an exception as well as on a normal
    // return.
    logic->ThrowFromFill = true;
    EXPECT_THROW(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), Exception);
    EXPECT_EQ(params.GroupedAccountsList, &group);
    EXPECT_EQ(group.CommaText(), "A1,A2");
    EXPECT_EQ(logic->GroupSeenByFill, "A1");
}

TEST_P(ReportDataPhaseTest, TaxRatesAreReadForEveryClassOfTheGroupsClientsBlanksIncluded) {
    Account("A3", "T2");
    Insert(1, {{"CDT_TaxIdentifier", "T1"}, {"CDT_TaxRateClass", "Class A"}});
    Insert(1, {{"CDT_TaxIdentifier", "T2"}, {"CDT_TaxRateClass", "B"}});
    // Class and A are there to catch a class name split at its blank: Class A would then bring in
    // those two rows. C belongs to no client and must not be read either.
    for (const char* cls : {"Class A", "B", "Class", "A", "C"})
        Insert(11, {{"ATX_TaxRateClass", cls}, {"ATX_Date", Variant::FromDate(EncodeDate(2023, 1, 1))}});
    struct Case {
        const char* name;
        std::vector<const char*> accts;
        std::vector<std::string> classes;
    };
    const std::vector<Case> cases = {
        {"one class with a blank", {"A1"}, {"Class A"}},
        {"two classes, one with a blank", {"A1", "A3"}, {"B", "Class A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TppReport r;
        auto logic = LogicForGroup(r, c.accts);
        ASSERT_EQ(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 0);
        ASSERT_NE(logic->ATXrecs, nullptr);
        std::vector<std::string> read;
        for (logic->ATXrecs->First(); !logic->ATXrecs->Eof(); logic->ATXrecs->Next())
            read.push_back(logic->ATXrecs->FindField("ATX_TaxRateClass")->AsString());
        // Sorting makes the check independent of the order in which the database returns the rows.
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, c.classes);
    }
}

TEST_P(ReportDataPhaseTest, CleanUpRestoresTheRunDatesAndDropsGroupData) {
    const TDateTime start = params.StartDate;
    const TDateTime end = params.EndDate;
    auto logic = MakeLogic();
    logic->Rows = RecordingReport::AcctRows::FromFacade;
    // Makes the family change the run's dates. The check after the run confirms that they did
    // move; otherwise the restore below would pass without doing anything.
    logic->ShiftRunDates = true;
    ASSERT_EQ(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 0);
    EXPECT_NE(params.StartDate, start);
    // These two lists are put in by hand so that the clean-up has something to drop.
    logic->TotalsList = std::make_unique<TTotalsList>(&report, &logic->RptFldsList);
    logic->AcctIdxList = std::make_unique<StringList>();
    logic->ReportGroupDoneCleanUp();
    EXPECT_EQ(params.StartDate, start);
    EXPECT_EQ(params.EndDate, end);
    EXPECT_EQ(logic->ADTrecs, nullptr);
    EXPECT_EQ(logic->ATXrecs, nullptr);
    EXPECT_EQ(logic->TotalsList, nullptr);
    EXPECT_EQ(logic->AcctIdxList, nullptr);
    // Catalogues, breaks and options stay for the next group.
    EXPECT_EQ(logic->RptFldsList.Count(), 7);
    EXPECT_EQ(logic->BreakList.Count(), 2);
    // The next group runs again.
    EXPECT_EQ(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 0);
}

TEST_P(ReportDataPhaseTest, RotatedReportsGetAFreshDataSetAfterEachGroup) {
    Option("cb_RotatedOrientation", true);
    auto logic = MakeLogic();
    logic->Rows = RecordingReport::AcctRows::FromFacade;
    ASSERT_EQ(logic->CreateFillPrecomputeExpandEtcRptDataSet(nullptr), 0);
    // Kept for comparing addresses; it is not read again after the clean-up, which may have freed
    // it.
    DataSet* filled = dm.RptADODataSet();
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->RecordCount(), 2);
    logic->ReportGroupDoneCleanUp();
    ASSERT_NE(dm.RptADODataSet(), nullptr);
    EXPECT_NE(dm.RptADODataSet(), filled);
    // The replacement is handed over closed, so the next group starts without the previous group's
    // open rows.
    EXPECT_FALSE(dm.RptADODataSet()->Active());
}

QV_BOTH_BACKENDS(ReportDataPhaseTest);

}  // namespace
}  // namespace qv::test
