// Management fees of fund participants and the generated fee rows.
#include "calcs/fsv_FAcalcs.h"

#include <memory>
#include <string>
#include <vector>

#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "records/fsv_PFArec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_CDSrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TCalcsFAcalcs::CalcMFErecForMgmtFee(std::string_view, TacNum, TDateTime&, TDateTime&, double, bool, bool, double, TCDSrec&) { throw NotAvailableError("CalcMFErecForMgmtFee"); }
void TCalcsFAcalcs::SetPFTrecForMgmtFee(TPFTrec&, TGenerateTransactions&, double) { throw NotAvailableError("SetPFTrecForMgmtFee"); }
void TCalcsFAcalcs::SetMFAsAndPFAsForAcct(TPFTrec&, TDateTime, TDateTime) { throw NotAvailableError("SetMFAsAndPFAsForAcct"); }

}  // namespace qv
