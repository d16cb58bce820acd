#include "engine/fsv_PFXcalcs.h"

#include "finops/CalcsIntf.h"
#include "service/JobDispatcher.h"

namespace qv {

std::unique_ptr<TCFlist> TEnginePFXcalcs::GetCashFlowsForAcctAndSymbol(
    std::string_view, std::string_view, TDateTime, TDateTime, std::string_view, std::string_view, std::string_view,
    std::string_view, std::string_view, bool, bool, bool, bool, TDateTime, Currency, double, const TacSet&) {
    throw NotAvailableError("Cash flows of an account");
}

}  // namespace qv
