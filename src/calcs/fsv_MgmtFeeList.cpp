#include "calcs/fsv_MgmtFeeList.h"

#include <memory>
#include <string>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

TCalcsMgmtFeeList::TCalcsMgmtFeeList(TMgmtFeeListArgs args)
    : TMgmtFeeList(std::move(args)), FsvOps(*Args.FsvOps), RptPfCalcs(std::make_unique<TRptPfcalcs>(FsvOps)) {
    ExcludedSymbs = Utf8Truncate(Args.ExcludedSymbs, 255);
    ProfitExcludedTacs = Args.ProfitExcludedTacs;
    BaseAdjExcludedTacs = Args.BaseAdjExcludedTacs;
    SpecdFromDate = Args.FromDate;
    SpecdToDate = Args.ToDate;
    MiscCustRptSpecs = Args.MiscCustomSpecs;
    const std::string specs = UpperCase(MiscCustRptSpecs);
    ServiceFeeAsPct = specs.find("SERVICE=%") != std::string::npos;
    ProrateServiceFee = specs.find("PRORATESERVICEFEE") != std::string::npos;
    SetFeePeriod("", nullptr, SpecdFromDate, SpecdToDate);
    if (const auto* src = dynamic_cast<const TCalcsMgmtFeeList*>(Args.SrcMgmtFeeList)) {
        FeeBaseDate = src->FeeBaseDate;
        FeeCloseDate = src->FeeCloseDate;
        AdjBaseDate = src->AdjBaseDate;
        AdvCloseDate = src->AdvCloseDate;
        FullBillingPeriod = src->FullBillingPeriod;
        IncentBillingPeriod = src->IncentBillingPeriod;
        FullBillingDays = src->FullBillingDays;
        UseUniformPrd = src->UseUniformPrd;
        UniformFactor = src->UniformFactor;
        MFETimeShiftForIncentProfit = src->MFETimeShiftForIncentProfit;
    }
}

TCalcsMgmtFeeList::~TCalcsMgmtFeeList() {
    RptPfCalcs.reset();
    Items.clear();
}

void TCalcsMgmtFeeList::Clear() { Items.clear(); }

void TCalcsMgmtFeeList::SetFeePeriod(std::string_view, TADOrec* AFRrows, TDateTime FromDate, TDateTime ToDate) {
    FeeBaseDate = FromDate;
    FeeCloseDate = ToDate;
    AdvCloseDate = FeeCloseDate;
    AdjBaseDate = FeeBaseDate;
    if (!AFRrows || !AFRrows->IsOnRecord()) return;
    throw NotAvailableError("The fee period of a schedule");
}

void TCalcsMgmtFeeList::AddToListForAccounts(std::string_view, TGenerateRecords, bool) {
    throw NotAvailableError("The fee billing run");
}

std::unique_ptr<TCalcsMgmtFeeList> TCalcsMgmtFeeList::GetFeeSubListForAcctGrp(std::string_view, std::string_view,
                                                                              TDateTime, TDateTime) {
    throw NotAvailableError("The fee group's objects");
}

std::unique_ptr<StringList> TCalcsMgmtFeeList::BuildFeeLayers(std::string_view, StringList&, Currency, TDateTime) {
    throw NotAvailableError("The fee layers");
}

void TCalcsMgmtFeeList::ApplyFeeLayers(TCalcsMgmtFeeList&, int) { throw NotAvailableError("The fee layers"); }

}  // namespace qv
