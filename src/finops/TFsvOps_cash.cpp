#include "finops/TFsvOps.h"
#include "service/JobDispatcher.h"

namespace qv {

Currency TFsvOps::GetAvgCashBalanceForAcct(std::string_view, std::string_view, TDateTime, TDateTime, Currency&,
                                           Currency&, Currency&, std::int32_t&, std::int32_t&, bool, bool) {
    throw NotAvailableError("GetAvgCashBalanceForAcct");
}
Currency TFsvOps::GetCashEquivAccrual(std::string_view, std::string_view, std::string_view, TDateTime, std::uint8_t,
                                      bool) {
    throw NotAvailableError("GetCashEquivAccrual");
}
double TFsvOps::GetDividendAccrualValue(std::string_view, std::string_view, TDateTime, TADOrec*, TDivType) {
    throw NotAvailableError("GetDividendAccrualValue");
}
Currency TFsvOps::GetIRSFairMarketValuation(std::string_view, TDateTime, double, TDateTime&, TDateTime&, double&,
                                            double&, double&, double&, double&, double&, double&) {
    throw NotAvailableError("GetIRSFairMarketValuation");
}

}  // namespace qv
