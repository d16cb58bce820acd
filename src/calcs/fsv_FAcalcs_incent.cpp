// Incentive fees of fund participants: profit between dates, profit over a hurdle, the fee record and row.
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

Currency TCalcsFAcalcs::GetAcctProfitBetwDates(std::string_view, TDateTime&, TDateTime, TDateTime&, bool, Currency&, Currency&, Currency&) { throw NotAvailableError("GetAcctProfitBetwDates"); }
Currency TCalcsFAcalcs::GetProfitOverHurdle(std::string_view, TDateTime, TDateTime, double, Currency&) { throw NotAvailableError("GetProfitOverHurdle"); }
void TCalcsFAcalcs::CalcPCNrecForIncentFee(std::string_view, TacNum, TDateTime, TDateTime, bool, bool, double, TCDSrec&, double&) { throw NotAvailableError("CalcPCNrecForIncentFee"); }
void TCalcsFAcalcs::SetPFTrecForIncentFee(TPFTrec&, TGenerateTransactions&, double) { throw NotAvailableError("SetPFTrecForIncentFee"); }

}  // namespace qv
