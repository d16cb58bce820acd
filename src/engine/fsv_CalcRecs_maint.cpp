// Maintenance commands of client programs: security deletes, balances, fund distributions and NAV
// fix-up, account options, security types and reassignments.
#include "engine/fsv_CalcRecs.h"

#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"

namespace qv {

bool TEngineCalcRecs::DeleteSecuritySymbol(const Variant&, std::string&) {
    throw NotAvailableError("Security deletes");
}
void TEngineCalcRecs::RecalcCashAndShareBalances(std::uint8_t, const Variant&) {
    throw NotAvailableError("Balance recalculation");
}
bool TEngineCalcRecs::GenerateFundAcctgDistributions(const Variant&, std::string_view) {
    throw NotAvailableError("Fund distributions");
}
bool TEngineCalcRecs::DoFANavfixup(const Variant&, std::string_view, TObject*) {
    throw NotAvailableError("The NAV fix-up");
}
std::uint8_t TEngineCalcRecs::ApplyNewAccountOptions(const StringList&) { throw NotAvailableError("Account options"); }
std::uint8_t TEngineCalcRecs::ApplyNewAccountOptionsCDM(std::string_view) {
    throw NotAvailableError("Account options");
}
std::uint8_t TEngineCalcRecs::FindOrAddSLTOnServer(std::string_view, std::int16_t, bool) {
    throw NotAvailableError("Security types");
}
bool TEngineCalcRecs::DoReassignDependentSymbol(std::string_view, std::string_view) {
    throw NotAvailableError("Symbol reassignment");
}
bool TEngineCalcRecs::ReassignCBFClientIdOrBenifId(std::string_view, std::string_view) {
    throw NotAvailableError("Client reassignment");
}

}  // namespace qv
