// Client-account mirror rows of participant transactions, the linked client account and the fund symbol.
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

void TCalcsFAcalcs::UpdateClientPTRrecs(TXDSrec&) { throw NotAvailableError("UpdateClientPTRrecs"); }
std::string TCalcsFAcalcs::GetLinkedAcctNum(std::string_view, TDateTime) { throw NotAvailableError("GetLinkedAcctNum"); }
std::string TCalcsFAcalcs::GetFundSymbol(std::string_view) { throw NotAvailableError("GetFundSymbol"); }

}  // namespace qv
