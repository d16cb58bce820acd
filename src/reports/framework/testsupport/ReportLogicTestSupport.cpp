/*
 * Runs the report logic on a small template and leaves a trace a test can check. The fixture's
 * SetUp installs the record classes, opens the database and links the data module, report and run
 * parameters; MakeLogic then builds the template and the logic over it. RecordingReport logs
 * virtual operations by name, passing some on to the base and replacing others with fixed
 * behaviour chosen by its public flags. The fixture's members are linked by raw pointers, so they
 * are changed in place and not replaced.
 */
#include "reports/framework/testsupport/ReportLogicTestSupport.h"

#include "platform/db/MemDataSet.h"
#include "platform/report/TppBand.h"
#include "platform/report/TppComponent.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "records/RecordsStart.h"

namespace qv::test {

void TestRptSetup::SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime) {
    TRptSetup::SetRptFldsList(iPrimeRecType, iRptFldsList, DesignTime);
    AddCurrencyRptFld(tf::MktValue, 250, 0, "rf_MktValue", "Market Value", 1.0f, 2);
    AddStringRptFld(tf::Acct, 250, 0, "rf_Acct", "Account", 1.0f, false);
    AddStringRptFld(tf::A, 250, 0, "rf_a", "A", 1.0f, false);
    AddStringRptFld(tf::B, 250, 0, "rf_b", "B", 1.0f, false);
    AddStringRptFld(tf::SecType, 250, 0, "slf_SecType", "Type", 1.0f, false);
    AddStringRptFld(tf::SecGroup, 250, 0, "slf_SecGroup", "Group", 1.0f, false);
    AddFloatRptFld(tf::Cost, 250, 0, "rf_Cost", "Cost", 1.0f, 2);
}

void BuildSmallTemplate(TppReport& r, const TemplateSpec& spec) {
    if (spec.PageStyle) r.Add<TppRegion>(r.AddBand<TppPageStyle>())->SetName("Rgn_AllPageBorder");
    TppRegion* labels = r.Add<TppRegion>(r.HeaderBand());
    labels->SetName("rgn_collbls");
    // Stays null without a data region; the texts are then added to the detail band with no region
    // given.
    TppRegion* data = nullptr;
    if (spec.DataRegion) {
        data = r.Add<TppRegion>(r.DetailBand());
        data->SetName("rgn_data");
        data->Height = spec.DataRegionHeight;
    }
    // A text and its label share the same left edge. Columns are 1.0 wide and 1.1 apart, so three
    // fields start at 0, 1.1 and 2.2.
    float left = 0;
    for (const std::string& name : spec.DetailFields) {
        auto* text = r.Add<TppDBText>(r.DetailBand(), data);
        text->SetName(name);
        text->DataField = name;
        text->Left = left;
        text->Width = 1.0f;
        auto* label = r.Add<TppLabel>(r.HeaderBand(), labels);
        label->SetName("lb_" + name);
        label->SetCaption(name);
        label->Left = left;
        left += 1.1f;
    }
    for (const std::string& brk : spec.Breaks) {
        TppGroup* g = r.AddGroup();
        g->BreakName = brk;
        g->KeepTogether = true;
        auto* st = r.Add<TppVariable>(g->FooterBand());
        st->SetName("st_" + brk);
    }
    if (spec.Summary) {
        TppSummaryBand* summary = r.AddBand<TppSummaryBand>();
        r.Add<TppRegion>(summary)->SetName("rgn_grandtots");
    }
}

RecordingReport::RecordingReport(TBaseRepDM* dm, TDMInfoRec* params, std::int16_t reportClass)
    : TBaseReport(dm, dm->IsapiReport(), params, nullptr, std::make_unique<TestRptSetup>(reportClass), 3) {}

void CountingRecObj::Accumulate(TRptRecObj* aRptRecObj) {
    // Counts the call even when the record is null or has no value; only the sum skips those.
    // Values 12.5, null and 7.25 add 3 to STCount and 19.75 to Sum.
    ++STCount;
    if (aRptRecObj) {
        const Variant v = aRptRecObj->GetFldValue(tf::MktValue, 0);
        if (!v.IsEmptyOrNull()) Sum += v.AsDouble();
    }
}

std::unique_ptr<TRptRecObj> RecordingReport::CreateNewRptRecObj(TppBand* iObjBand, TDateTime FromDate,
                                                                TDateTime ToDate) {
    // The base record is made only to learn its band and detail flag. Those two are copied to the
    // test's own record type, and the base record is freed on return.
    std::unique_ptr<TRptRecObj> base = TBaseReport::CreateNewRptRecObj(iObjBand, FromDate, ToDate);
    std::unique_ptr<TRptRecObj> obj;
    if (PeriodRecords) obj = std::make_unique<PeriodRecObj>(this);
    else obj = std::make_unique<CountingRecObj>(this);
    obj->ObjBand = base->ObjBand;
    obj->IsDetailRptObj = base->IsDetailRptObj;
    return obj;
}

void RecordingReport::AccumulateClosedRecSTObj(const std::string& SubtotId, TppBand*, TRptRecObj*) {
    Calls.push_back("AccumulateClosedRecSTObj:" + SubtotId);
}

void RecordingReport::MassageDataRegionsLayout() { Calls.push_back("MassageDataRegionsLayout"); }

std::uint8_t RecordingReport::GetADTandCDTrecsForSubRptAcctList(std::unique_ptr<TADOrec>& RptADTrecs,
                                                                std::unique_ptr<TADOrec>& RptCDTrecs,
                                                                ByteSet* ipADTFldSet, ByteSet* ipCDTfldSet) {
    Calls.push_back("GetADTandCDTrecsForSubRptAcctList");
    // The result 0 means there are rows to read and 1 that there are none. Base leaves the switch
    // and lets the base class decide.
    switch (Rows) {
        case AcctRows::NothingToRead:
            return 1;
        case AcctRows::FromFacade: {
            RptADTrecs = FsvOps->GetADTrecs(SubRptAcctList->CommaText(), "*");
            QuotedAcctList.clear();
            // The comma goes before each account but the first, so A1 and B2 give 'A1','B2'.
            for (int i = 0; i < SubRptAcctList->Count(); ++i)
                QuotedAcctList += (i ? "," : "") + QuotedStr((*SubRptAcctList)[i]);
            RptCDTrecs.reset();
            return RptADTrecs && !RptADTrecs->IsEmpty() ? 0 : 1;
        }
        case AcctRows::Base:
            break;
    }
    return TBaseReport::GetADTandCDTrecsForSubRptAcctList(RptADTrecs, RptCDTrecs, ipADTFldSet, ipCDTfldSet);
}

// The name is logged before the base runs, so operations the base calls from inside come after it
// in Calls. The overrides below that call the base keep the same order.
void RecordingReport::DoRepRuntimeSetup(TDMInfoRec& iRunTimeParams) {
    Calls.push_back("DoRepRuntimeSetup");
    TBaseReport::DoRepRuntimeSetup(iRunTimeParams);
}

std::uint8_t RecordingReport::FillRptDataSet(TADOQuery*) {
    Calls.push_back("FillRptDataSet");
    // Copied as text at this moment, because the list may hold other accounts once the run is
    // over.
    GroupSeenByFill = RunTimeParams->GroupedAccountsList ? RunTimeParams->GroupedAccountsList->CommaText() : "";
    if (ShiftRunDates) {
        // Moves the fixture's dates from 1 January and 31 March 2024 to 22 December 2023 and 26
        // March 2024. This comes before the throw, so a failing fill leaves moved dates too.
        RunTimeParams->StartDate -= 10;
        RunTimeParams->EndDate -= 5;
    }
    if (ThrowFromFill) throw Exception("the family could not fill its data set");
    // Both rows share the first break value and differ in the second; their market values total
    // 19.75.
    SetRptDataSet(MakeRowsDataSet({{"X", "Y", 12.5}, {"X", "Z", 7.25}}));
    return 0;
}

void RecordingReport::DoPreRptComputations(TADOQuery* SrcAdoQuery) {
    Calls.push_back("DoPreRptComputations");
    TBaseReport::DoPreRptComputations(SrcAdoQuery);
}

void RecordingReport::FillDataSetCustFields(TADODataSet* ObjDataSet, bool FillAllFlds) {
    Calls.push_back("FillDataSetCustFields");
    TBaseReport::FillDataSetCustFields(ObjDataSet, FillAllFlds);
}

std::uint8_t RecordingReport::ExpandRptDataSet(TADOQuery* SrcAdoQuery) {
    Calls.push_back("ExpandRptDataSet");
    return TBaseReport::ExpandRptDataSet(SrcAdoQuery);
}

void RecordingReport::MassageRptDataSetFinalSort(TADODataSet* RptDataSet) {
    Calls.push_back("MassageRptDataSetFinalSort");
    TBaseReport::MassageRptDataSetFinalSort(RptDataSet);
}

std::unique_ptr<TADODataSet> MakeRowsDataSet(const std::vector<TestRow>& rows) {
    auto ds = std::make_unique<TADODataSet>();
    ds->FieldDefs().push_back({"rf_a", TFieldType::ftString, 40});
    ds->FieldDefs().push_back({"rf_b", TFieldType::ftString, 40});
    ds->FieldDefs().push_back({"rf_MktValue", TFieldType::ftFloat, 0});
    // The columns have to be defined before the data set is created, and rows can be added only
    // after it.
    ds->CreateDataSet();
    for (const TestRow& row : rows) {
        ds->Append();
        ds->FieldByName("rf_a").SetAsString(row.a);
        ds->FieldByName("rf_b").SetAsString(row.b);
        ds->FieldByName("rf_MktValue").SetAsVariant(row.value);
        ds->Post();
    }
    // Appending leaves the position on the last row, so it is moved back for the reader.
    ds->First();
    return ds;
}

void ReportLogicDb::SetUp() {
    // Saved before the install replaces them and before the early return below, so TearDown has
    // the right makers to restore even after a skip.
    savedMakers_ = GetRecClassMakers();
    InstallRecordClasses();
    FinOpsDb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dm.Db = &db;
    dm.Report = &report;
    // The run refers to the fixture's own list, so a later call to Group changes what the run
    // sees.
    params.GroupedAccountsList = &group;
    params.iUserName = "tester";
    params.StartDate = EncodeDate(2024, 1, 1);
    params.EndDate = EncodeDate(2024, 3, 31);
}

void ReportLogicDb::TearDown() {
    FinOpsDb::TearDown();
    SetRecClassMakers(savedMakers_);
    SetRecordOps(nullptr);
}

std::unique_ptr<RecordingReport> ReportLogicDb::MakeLogic(const TemplateSpec& spec, std::int16_t reportClass) {
    // Adds to the fixture's one report without clearing it, so a second call in the same test
    // would add the bands' contents and groups again.
    BuildSmallTemplate(report, spec);
    return MakeReportLogic<RecordingReport>(&dm, &params, reportClass);
}

bool ReportLogicDb::DmLogged(const std::string& part) const { return DmLoggedCount(part) > 0; }

int ReportLogicDb::DmLoggedCount(const std::string& part) const {
    int n = 0;
    // Counts lines, not occurrences: a line that holds the text twice counts once. Case matters.
    for (const std::string& line : dm.Progress)
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

void ReportLogicDb::Group(const std::vector<const char*>& accts) {
    group.Clear();
    for (const char* a : accts) group.Add(a);
}

}  // namespace qv::test
