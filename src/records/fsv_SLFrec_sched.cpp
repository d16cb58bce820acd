#include "records/fsv_SLFrec.h"
#include "service/JobDispatcher.h"

namespace qv {

int TSLFrec::GetApplicExPayDates(TDateTime, TDateTime&, TDateTime&, std::uint16_t&) {
    throw NotAvailableError("GetApplicExPayDates");
}
TDateTime TSLFrec::ApplicableDivIntDateFromSecIdSpec(TDateTime, TDivDatTypes, std::uint16_t&) {
    throw NotAvailableError("ApplicableDivIntDateFromSecIdSpec");
}
bool TSLFrec::PaymentInDateRange(TDateTime, TDateTime, TDivDatTypes) { throw NotAvailableError("PaymentInDateRange"); }
double TSLFrec::GetApplicPmtRateForDate(TDateTime, const TacSet&, TDateTime&, TDateTime&, std::uint16_t&, double&,
                                        double&, double&, bool) {
    throw NotAvailableError("GetApplicPmtRateForDate");
}
double TSLFrec::AccruedIntPerUnit(TDateTime, std::string_view, double, std::int32_t, bool) {
    throw NotAvailableError("AccruedIntPerUnit");
}
double TSLFrec::SecIdRecAccruedDivPerUnit(TDateTime, TDateTime&) {
    throw NotAvailableError("SecIdRecAccruedDivPerUnit");
}
double TSLFrec::CalcZCBAccruedPrice(TDateTime, double) { throw NotAvailableError("CalcZCBAccruedPrice"); }

}  // namespace qv
