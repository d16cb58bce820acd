#include "records/fsv_PTRrec.h"
#include "records/fsv_PTRrec_calc.h"
#include "service/JobDispatcher.h"

namespace qv {

void PtrCalcAmountRule(TPTRrec&, TPTRCalcPass&) { throw NotAvailableError("CalcPTRRecFields amount"); }
void PtrCalcAuxRule(TPTRrec&, TPTRCalcPass&, int) { throw NotAvailableError("CalcPTRRecFields aux"); }

}  // namespace qv
