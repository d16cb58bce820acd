#pragma once
// The report logic under test: a small catalogue, a template built in code, a recording family
// over the test data module, and a fixture over the facade's test database that wires them up.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "finops/CalcsIntf.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/StringList.h"
#include "reports/framework/RepTypes.h"
#include "reports/framework/rpt_BaseRep.h"
#include "reports/framework/rpt_BaseRep_setup.h"
#include "reports/framework/testsupport/FakeRepDM.h"

namespace qv::test {

// Report field ids of the test catalogue.
namespace tf {
inline constexpr int MktValue = 5;  // "rf_MktValue", currency
inline constexpr int Acct = 7;      // "rf_Acct", text
inline constexpr int A = 12;        // "rf_a", text (a break field)
inline constexpr int B = 13;        // "rf_b", text (a break field)
inline constexpr int SecType = 30;  // "slf_SecType", text
inline constexpr int SecGroup = 31; // "slf_SecGroup", text
inline constexpr int Cost = 40;     // "rf_Cost", float
}  // namespace tf

// Computed fields only, so no table metadata is needed; the options are the base catalogue.
class TestRptSetup : public TRptSetup {
public:
    using TRptSetup::TRptSetup;
    void SetRptFldsList(std::uint8_t iPrimeRecType, StringList* iRptFldsList, bool DesignTime) override;
};

struct TemplateSpec {
    bool DataRegion = true;
    float DataRegionHeight = 1.0f;  // inches
    std::vector<std::string> Breaks{"rf_a", "rf_b"};
    std::vector<std::string> DetailFields{"RF_MKTVALUE", "rf_Acct"};
    bool Summary = true;
    bool PageStyle = false;
};

// Detail band with "rgn_data" holding data texts, header with "rgn_collbls" and a label per
// field, one group per break (keep-together on, a footer variable "st_<break>"), a summary band
// with "rgn_grandtots"; with a page style, its border region "Rgn_AllPageBorder".
void BuildSmallTemplate(TppReport& Report, const TemplateSpec& Spec = {});

// Counts and sums (market value) what it accumulates.
class CountingRecObj : public TRptRecObj {
public:
    using TRptRecObj::TRptRecObj;
    double Sum = 0;
    void Accumulate(TRptRecObj* aRptRecObj) override;
};

// A period record: the subtotal list frees it only when it holds a symbol or the grand total (the
// family frees subtotal rows), and it offers its cash flows to be emptied after accumulation.
class PeriodRecObj : public CountingRecObj {
public:
    using CountingRecObj::CountingRecObj;
    ~PeriodRecObj() override { ++Destroyed; }
    static inline int Destroyed = 0;
    TCFlist CFlist;
    bool FreedBySubTotLists(bool IsGrandTotal) const override { return !Symbol.empty() || IsGrandTotal; }
    TCFlist* CFlistToEmptyAfterAccumulate() override { return &CFlist; }
};

// A family recording the virtual operations the base calls, in order.
class RecordingReport : public TBaseReport {
public:
    enum class AcctRows { Base, NothingToRead, FromFacade };

    RecordingReport(TBaseRepDM* dm, TDMInfoRec* params, std::int16_t reportClass = 10);

    std::vector<std::string> Calls;
    AcctRows Rows = AcctRows::Base;
    bool ThrowFromFill = false;
    bool ShiftRunDates = false;       // the family moves the run dates while filling
    std::string GroupSeenByFill;      // the run's grouped accounts while FillRptDataSet ran
    bool PeriodRecords = false;       // record objects are PeriodRecObj, else CountingRecObj

    std::unique_ptr<TRptRecObj> CreateNewRptRecObj(TppBand* iObjBand, TDateTime FromDate, TDateTime ToDate) override;
    void AccumulateClosedRecSTObj(const std::string& SubtotId, TppBand* ObjBand, TRptRecObj* DetailRecObj) override;

    void MassageDataRegionsLayout() override;
    std::uint8_t GetADTandCDTrecsForSubRptAcctList(std::unique_ptr<TADOrec>& RptADTrecs,
                                                   std::unique_ptr<TADOrec>& RptCDTrecs, ByteSet* ipADTFldSet,
                                                   ByteSet* ipCDTfldSet) override;
    void DoRepRuntimeSetup(TDMInfoRec& iRunTimeParams) override;
    std::uint8_t FillRptDataSet(TADOQuery* SrcAdoQuery) override;
    void DoPreRptComputations(TADOQuery* SrcAdoQuery) override;
    void FillDataSetCustFields(TADODataSet* ObjDataSet, bool FillAllFlds) override;
    std::uint8_t ExpandRptDataSet(TADOQuery* SrcAdoQuery) override;
    void MassageRptDataSetFinalSort(TADODataSet* RptDataSet) override;
    void GetIndexROIspecs(StringList*&, TROIcalc*&, bool&, bool&, StringList*&) override {}
};

// A report data set of rows (a, b, market value), columns rf_a, rf_b, rf_MktValue.
struct TestRow {
    std::string a;
    std::string b;
    double value;
};
std::unique_ptr<TADODataSet> MakeRowsDataSet(const std::vector<TestRow>& rows);

// The facade's test database with a template, the data module over it and run parameters.
class ReportLogicDb : public FinOpsDb {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the template and makes a recording logic over it.
    std::unique_ptr<RecordingReport> MakeLogic(const TemplateSpec& spec = {}, std::int16_t reportClass = 10);
    void Option(const std::string& name, const Variant& value) { dm.SplOptions.emplace_back(name, value); }
    // Lines the data module received, and whether one contains the text.
    bool DmLogged(const std::string& part) const;
    int DmLoggedCount(const std::string& part) const;
    // The run's grouped accounts become these.
    void Group(const std::vector<const char*>& accts);

    TRecClassMakers savedMakers_;
    TppReport report;
    FakeRepDM dm;
    TDMInfoRec params;
    StringList group;
};

}  // namespace qv::test
