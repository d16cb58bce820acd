#include "records/fsv_PVLrec.h"

#include "records/fsv_PPOrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TPVLrec::SumPVLrecFromPPOrecs(TPPOrec*, std::string_view, bool) { throw NotAvailableError("Valuation summing"); }

void TPVLrec::SumPVLrecFromPosRecs(TPPOrec&, Currency&, bool&, std::string_view, bool) {
    throw NotAvailableError("Valuation summing");
}

void TPVLrec::UpdateLiabilityPPOrec(TPPOrec&, Currency) { throw NotAvailableError("Valuation summing"); }

void TPVLrec::UpdateCDTandADTrecsFromPVL(std::string_view, TDateTime, TDateTime) {
    throw NotAvailableError("Valuation summing");
}

bool TPVLrec::PerturbNextPVLrec() { throw NotAvailableError("Valuation summing"); }

void TPVLrec::InitializeNonCumulativeFlds(std::string_view, TDateTime) { throw NotAvailableError("Valuation summing"); }

}  // namespace qv
