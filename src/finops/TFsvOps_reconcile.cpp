// Reconciliation of the program's positions against the custodian's position rows.
#include <string>

#include "finops/TFsvOps.h"
#include "service/JobDispatcher.h"

namespace qv {

void TFsvOps::UpdateARCrecsVsPPOrecs(std::string_view) { throw NotAvailableError("UpdateARCrecsVsPPOrecs"); }
void TFsvOps::FillMissingReconPrices(std::string_view, std::string_view) {
    throw NotAvailableError("FillMissingReconPrices");
}
void TFsvOps::CombineMatchedARCrecs(std::string_view, std::string_view, std::string_view, std::int64_t) {
    throw NotAvailableError("CombineMatchedARCrecs");
}
void TFsvOps::ClearARCrecsForCLAcctNumList(const StringList&, TDateTime, TDateTime, std::string_view) {
    throw NotAvailableError("ClearARCrecsForCLAcctNumList");
}
void TFsvOps::CreatePPOandPVLrecsFromARCrecs(std::string_view) {
    throw NotAvailableError("CreatePPOandPVLrecsFromARCrecs");
}
void TFsvOps::FillARCcostFromCOLrecs(TADOrec&, TADOrec*) { throw NotAvailableError("FillARCcostFromCOLrecs"); }

}  // namespace qv
