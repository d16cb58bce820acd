#include "finops/RecordOps.h"

#include <utility>

#include "platform/rtl/Registered.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

// Overrides just the three pure virtual operations; the others inherit the raising bodies of
// TRecordOps.
class StandInRecordOps final : public TRecordOps {
public:
    void FillReconPrice(TADOrec&, TFillReconKind) override { throw NotAvailableError("The record classes"); }
    Currency ForeignCashAmt(TADOrec&, std::string_view, bool) override {
        throw NotAvailableError("The record classes");
    }
    double SecIdRecAccruedDivPerUnit(TADOrec&, TDateTime, TDateTime&) override {
        throw NotAvailableError("The record classes");
    }
};

Registered<std::shared_ptr<TRecordOps>>& OpsSlot() {
    static Registered<std::shared_ptr<TRecordOps>> slot;
    return slot;
}

}  // namespace

// These base bodies are defaults, so an implementation may override some operations and still
// compile; the rest raise when called.
void TRecordOps::SumPVLrecFromPPOrecs(TADOrec&, TADOrec*, std::string_view, bool) {
    throw NotAvailableError("The record classes");
}
void TRecordOps::DeleteWithDependents(TADOrec&) { throw NotAvailableError("The record classes"); }
void TRecordOps::RecalcPPOFldvalues(TADOrec&) { throw NotAvailableError("The record classes"); }
void TRecordOps::InitializeNotNullFlds(TADOrec&, std::string_view, TDateTime, std::string_view, std::uint8_t) {
    throw NotAvailableError("The record classes");
}
void TRecordOps::InitSLFbasedstuff(TADOrec&) { throw NotAvailableError("The record classes"); }
void TRecordOps::ComputeValues(TADOrec&, bool, bool, TDnloadType&, bool) {
    throw NotAvailableError("The record classes");
}
// Nothing is written before the throw, so the caller's ROIc and AnnualROI keep their values.
double TRecordOps::GetPHprdROI(TADOrec&, TDateTime, TDateTime, const TCFlist*, const TCFlist*, TROIcalc&, double&,
                               bool, bool, bool) {
    throw NotAvailableError("The record classes");
}

void TRecordOps::CalcSLCForDate(TADOrec&, TDateTime, double, bool, bool) {
    throw NotAvailableError("The record classes");
}

void TRecordOps::Set12MonSDHstats(TADOrec&, TDateTime, const TacSet&, double&, double&, std::uint16_t&, TDateTime&,
                                  TDateTime&, bool) {
    throw NotAvailableError("The record classes");
}
double TRecordOps::GetLastPmtPerShr(TADOrec&) { throw NotAvailableError("The record classes"); }
double TRecordOps::GetTTMDivIntRate(TADOrec&) { throw NotAvailableError("The record classes"); }
std::int32_t TRecordOps::GetDivIntFreq(TADOrec&) { throw NotAvailableError("The record classes"); }
int TRecordOps::GetApplicExPayDates(TADOrec&, TDateTime, TDateTime&, TDateTime&, std::uint16_t&) {
    throw NotAvailableError("The record classes");
}
double TRecordOps::GetApplicPmtRateForDate(TADOrec&, TDateTime, const TacSet&, TDateTime&, TDateTime&, std::uint16_t&,
                                           double&, double&, double&, bool) {
    throw NotAvailableError("The record classes");
}

void SetRecordOps(std::shared_ptr<TRecordOps> ops) { OpsSlot().Set(std::move(ops)); }

// The caller shares ownership, so an implementation stays alive during a call even if SetRecordOps
// replaces it meanwhile.
std::shared_ptr<TRecordOps> RecordOps() {
    if (auto ops = OpsSlot().Get()) return ops;
    // Created on first need and then reused; it holds no state, so one object serves all callers.
    static const auto standIn = std::make_shared<StandInRecordOps>();
    return standIn;
}

}  // namespace qv
