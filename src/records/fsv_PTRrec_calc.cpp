#include "records/fsv_PTRrec.h"
#include "records/fsv_PTRrec_calc.h"
#include "service/JobDispatcher.h"

namespace qv {

void TPTRrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) { CalcPTRRecFields(FldSet, DoAllRecs, false, true); }
void TPTRrec::CalcPTRRecFields(const ByteSet&, bool, bool, bool) { throw NotAvailableError("CalcPTRRecFields"); }
void PtrCalcPostAndEdit(TPTRrec& rec) {
    rec.FsPost();
    rec.FsEdit();
}

}  // namespace qv
