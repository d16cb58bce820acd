// The returns step of a security row and the period return of a security from its price history.
#include "records/fsv_SLCrec.h"

#include "finops/CalcsIntf.h"
#include "service/JobDispatcher.h"

namespace qv {

// A no-op until the returns come, so the pass above can run.
void TSLCrec::CalcROIstuff(const ByteSet&, bool, bool, bool, TDateTime, const SLCROICalcSet&) {}
std::unique_ptr<TCFlist> TSLCrec::BuildPriceHistoryCFlist(TADOrec&, const TCFlist*, std::unique_ptr<TROIcalc>&,
                                                          TTurnOverObj*, bool, bool, TDateTime, TDateTime) {
    throw NotAvailableError("BuildPriceHistoryCFlist");
}
void TSLCrec::SetAnnualHighLow(const TCFlist&) { throw NotAvailableError("SetAnnualHighLow"); }
void TSLCrec::SetGainsAndRelStrength(const TCFlist&, const TCFlist*) {
    throw NotAvailableError("SetGainsAndRelStrength");
}
double TSLCrec::GetPHprdROI(TDateTime, TDateTime, const TCFlist*, const TCFlist*, TROIcalc&, double&, bool, bool,
                            bool) {
    throw NotAvailableError("GetPHprdROI");
}
double TSLCrec::GetWtdIndexNotesROI(TDateTime, TDateTime, TROIcalc&, double&, bool, bool, bool) {
    throw NotAvailableError("GetWtdIndexNotesROI");
}
double TSLCrec::GetDistribCompoundROI(TDateTime, TDateTime, double&) {
    throw NotAvailableError("GetDistribCompoundROI");
}
double TSLCrec::GetRateHistoryROI(TDateTime, TDateTime, double&) { throw NotAvailableError("GetRateHistoryROI"); }

}  // namespace qv
