// Follow-ups a client program asks for around its own grid edits: before a change is applied, after it
// is written, and on deletes.
#include "engine/fsv_CalcRecs.h"

#include "platform/db/MemDataSet.h"
#include "service/JobDispatcher.h"

namespace qv {

std::uint8_t TEngineCalcRecs::ProcessRecsBeforeFetch(std::uint8_t, DataSet*, StringList*, StringList*) { return 1; }
std::uint8_t TEngineCalcRecs::BeforeApplyUpdates(std::uint8_t, MemDataSet&) { return 0; }
TDontApplyErrorType TEngineCalcRecs::ProcessRecordChanges(std::uint8_t, MemDataSet&, TUpdateKind) {
    throw NotAvailableError("Record-change checks");
}
void TEngineCalcRecs::ProcessAfterUpdateRecord(std::uint8_t, MemDataSet&, TUpdateKind, StringList*) {
    throw NotAvailableError("Record-change follow-ups");
}
void TEngineCalcRecs::ProcessRecordDeletes(std::uint8_t, MemDataSet&) { throw NotAvailableError("Delete follow-ups"); }
void TEngineCalcRecs::ProcessBatchDeletes(std::uint8_t, const Variant&, std::string&, bool&) {
    throw NotAvailableError("Batch-delete follow-ups");
}

}  // namespace qv
