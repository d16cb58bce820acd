#include "engine/fsv_PFXcalcs.h"

#include "service/JobDispatcher.h"

namespace qv {

void TEnginePFXcalcs::UpdatePFforPerturbedPTRrecs(std::string_view, bool, TDnloadType, bool, std::int64_t) {
    throw NotAvailableError("The propagation pass");
}
void TEnginePFXcalcs::UpdateforPerturbedPPORecs(std::string_view, TDnloadType) {
    throw NotAvailableError("The propagation pass");
}
void TEnginePFXcalcs::UpdateTrnForSecListStuff(TXDSrec&) { throw NotAvailableError("The propagation pass"); }
bool TEnginePFXcalcs::UpdateDBforComputedPTRchanges(TADOrec*, TADOrec*, TUpdateKind, bool) {
    throw NotAvailableError("The propagation pass");
}

}  // namespace qv
