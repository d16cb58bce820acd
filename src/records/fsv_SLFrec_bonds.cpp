#include "records/fsv_SLFrec.h"
#include "service/JobDispatcher.h"

namespace qv {

bool TSLFrec::IsCouponDate(double&, int&, TDateTime&, TDateTime) { throw NotAvailableError("IsCouponDate"); }
std::unique_ptr<TCFlist> TSLFrec::BuildBondCashFlows(TDateTime, TDateTime, double, double) {
    throw NotAvailableError("BuildBondCashFlows");
}
double TSLFrec::CalcCFlistDuration(const TCFlist*, double, TDateTime, TDateTime) {
    throw NotAvailableError("CalcCFlistDuration");
}
void TSLFrec::CalcBondYtm(TDateTime, TDateTime, double, double, double&, double&, double&, bool, bool) {
    throw NotAvailableError("CalcBondYtm");
}
void TSLFrec::GetAnnuityFactor(TDateTime, double, Currency&, Currency&, Currency&, Currency&, double&, double&,
                               double&) {
    throw NotAvailableError("GetAnnuityFactor");
}

}  // namespace qv
