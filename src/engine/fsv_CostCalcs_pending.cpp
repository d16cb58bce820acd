// The cost calculator's lot relief is not in this build yet: its two computations raise, as the
// calculator's factory did before the engine was installed. This file goes when they land.
#include "engine/fsv_CostCalcs.h"
#include "service/JobDispatcher.h"

namespace qv {

TDateTime TEngineCostCalcs::CalcTaxBasis(std::int64_t, Currency&, Currency&, TADOrec*, std::uint8_t, bool) {
    throw NotAvailableError("The cost-basis calculator");
}

double TEngineCostCalcs::GetAverageCostPerShare(const TOpenLots&, double&, double&) {
    throw NotAvailableError("The cost-basis calculator");
}

}  // namespace qv
