#include "records/fsv_CDTADTrec.h"

#include "service/JobDispatcher.h"

namespace qv {

void XOutFieldFrom(TADOrec&, int, int) { throw NotAvailableError("XOutFieldFrom"); }
// Compute nothing until the client rules come.
void TCDTrec::CalcRecFields(const ByteSet&, bool) {}
std::string TCDTrec::GetRptSalutation() { throw NotAvailableError("TCDTrec.GetRptSalutation"); }
void TAALrec::CalcRecFields(const ByteSet&, bool) {}
void TCDTADTcalcs::CalcADTforChanges(DataSet&, TUpdateKind) { throw NotAvailableError("CalcADTforChanges"); }

}  // namespace qv
