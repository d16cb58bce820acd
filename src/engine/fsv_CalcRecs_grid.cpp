// Grid commands of client programs: subtotal rows, duplicates, accounts of selected rows, filled rows.
#include "engine/fsv_CalcRecs.h"

#include "platform/db/MemDataSet.h"
#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"

namespace qv {

std::uint8_t TEngineCalcRecs::InsertRecSubtotals(std::uint8_t, MemDataSet&, std::uint8_t) {
    throw NotAvailableError("Subtotal rows");
}
void TEngineCalcRecs::DeduplicateRecords(std::uint8_t, const StringList&, const StringList&) {
    throw NotAvailableError("Record de-duplication");
}
std::unique_ptr<StringList> TEngineCalcRecs::GetAccountListFromSeqNumList(std::uint8_t, const StringList&) {
    throw NotAvailableError("Accounts of selected rows");
}
std::uint8_t TEngineCalcRecs::FillSelRowsForViewType(std::uint8_t, const Variant&, const StringList&, const Variant&,
                                                     std::uint8_t) {
    throw NotAvailableError("Row fill");
}

}  // namespace qv
