// Exchange-rate series per currency pair, the forecast income of a holding and the fee macros of
// user texts.
#include <string>

#include "reports/framework/rpt_BaseRep.h"

namespace qv {

void TBaseReport::BuildFXList(TDateTime, TDateTime) {}
double TBaseReport::GetFXforDate(const std::string&, TDateTime) { return 1.0; }
Currency TBaseReport::GetFCPaymentForPeriod(const std::string&, const std::string&, int, int, TDivIntLookUp, double,
                                            TADOrec*, bool, TDateTime&, bool) {
    return Currency();
}
std::string TBaseReport::ExpandFeeMacros(const std::string& Text) { return Text; }

}  // namespace qv
