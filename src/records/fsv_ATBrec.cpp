#include "records/fsv_ATBrec.h"

#include "service/JobDispatcher.h"

namespace qv {

void TATBrec::ResetQtyAndAmtSignsForTac() { throw NotAvailableError("TATBrec.ResetQtyAndAmtSignsForTac"); }
void TATBrec::RecalcRecFldValues(int, TADOrec*, bool) { throw NotAvailableError("TATBrec.RecalcRecFldValues"); }
TOptionsType TATBrec::GetOptionType() { throw NotAvailableError("TATBrec.GetOptionType"); }
Variant TATBrec::GetSLFValue(int, const Variant&) { throw NotAvailableError("TATBrec.GetSLFValue"); }
// Computes nothing until the blotter rules come.
void TATBrec::CalcRecFields(const ByteSet&, bool) {}

}  // namespace qv
