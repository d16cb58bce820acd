#include "engine/fsv_PFXcalcs.h"

#include "service/JobDispatcher.h"

namespace qv {

Currency TEnginePFXcalcs::CalcTrTax(TADOrec*, TDateTime&, Currency&, double&, std::uint8_t&, bool, std::int64_t) {
    throw NotAvailableError("The estimated tax");
}

}  // namespace qv
