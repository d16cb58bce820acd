// The computed-data pass of a security row and its price, distribution, financials and growth steps.
#include "records/fsv_SLCrec.h"

#include "service/JobDispatcher.h"

namespace qv {

void TSLCrec::AfterCreate() {
    TADOrec::AfterCreate();
    SLFPrcFactor = 1.0;
    SecQTDRoi = SecYTDROI = Sec5YrROI = 0;
}
// Computes nothing until the steps come.
void TSLCrec::CalcRecFields(const ByteSet&, bool) {}
void TSLCrec::CalcSLCForDate(TDateTime, double, bool, bool, const SLCROICalcSet&) {
    throw NotAvailableError("TSLCrec.CalcSLCForDate");
}
void TSLCrec::CalcPriceStuff(const ByteSet&, TDateTime, double) { throw NotAvailableError("CalcPriceStuff"); }
void TSLCrec::CalcDivStuff(const ByteSet&, TDateTime) { throw NotAvailableError("CalcDivStuff"); }
void TSLCrec::CalcFinancialsStuff(const ByteSet&, TDateTime) { throw NotAvailableError("CalcFinancialsStuff"); }
void TSLCrec::CalcGrowthStuff(const ByteSet&, TDateTime) {}

}  // namespace qv
