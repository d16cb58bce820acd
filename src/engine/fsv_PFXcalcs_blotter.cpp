#include "engine/fsv_PFXcalcs.h"

#include "service/JobDispatcher.h"

namespace qv {

void TEnginePFXcalcs::TransferATBlotterToPTRrecs(std::string_view, TDataConflictActionType, bool) {
    throw NotAvailableError("The blotter transfer");
}
int TEnginePFXcalcs::MoveWrkRecsToPTRrecs(TWrkRec&) { throw NotAvailableError("The blotter transfer"); }
void TEnginePFXcalcs::UpdateSecurityListForATBrecs(TADOrec&) { throw NotAvailableError("The blotter transfer"); }

}  // namespace qv
