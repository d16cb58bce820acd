// One fund participant's performance sums and cash flows over a period.
#include "calcs/fsv_FAPerf.h"

#include <string_view>

#include "finops/FAcalcsIntf.h"
#include "schema/fsv_ADOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

TFAPerf::TFAPerf(TFAcalcs& iFAcalcs, std::string_view, std::string_view) : FAcalcs(&iFAcalcs) {
    throw NotAvailableError("TFAPerf");
}
TFAPerf::~TFAPerf() = default;
void TFAPerf::ResetVariables(std::string_view, std::string_view, bool) { throw NotAvailableError("ResetVariables"); }
void TFAPerf::Accumulate(const TFAPerf&) { throw NotAvailableError("Accumulate"); }
void TFAPerf::GenCashFlowsAndTransactionSums(TDateTime, TDateTime, TADOrec&, bool) {
    throw NotAvailableError("GenCashFlowsAndTransactionSums");
}
void TFAPerf::SplitPFTflowAmounts(TADOrec&, Currency&, Currency&, Currency&, Currency&, Currency&) {
    throw NotAvailableError("SplitPFTflowAmounts");
}

}  // namespace qv
