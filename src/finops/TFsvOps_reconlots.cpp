// Reconciliation of the program's open lots and lot closings against the custodian's open-lot and
// realized-gain rows, and the clearing of stale rows around an import.
#include <string>

#include "finops/TFsvOps.h"
#include "service/JobDispatcher.h"

namespace qv {

void TFsvOps::UpdateCOLrecsVsPfrecs(std::string_view) { throw NotAvailableError("UpdateCOLrecsVsPfrecs"); }
void TFsvOps::UpdateCRGrecsVsPfrecs(std::string_view) { throw NotAvailableError("UpdateCRGrecsVsPfrecs"); }
void TFsvOps::ClearCOLrecsForCLAcctNumList(const StringList&) {
    throw NotAvailableError("ClearCOLrecsForCLAcctNumList");
}
void TFsvOps::ClearRecsForAcctNums(std::uint8_t, int, int, const StringList&, TDateTime, TDateTime) {
    throw NotAvailableError("ClearRecsForAcctNums");
}
std::unique_ptr<TADOrec> TFsvOps::GetCRGRecs(std::string_view, std::string_view, TDateTime) {
    throw NotAvailableError("GetCRGRecs");
}

}  // namespace qv
