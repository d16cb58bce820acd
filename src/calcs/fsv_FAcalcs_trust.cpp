// Trust accounting of a fund: principal and income, assigned-income positions.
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

void TCalcsFAcalcs::UpdateTrustFundPandI(TDateTime, TDateTime) { throw NotAvailableError("UpdateTrustFundPandI"); }
std::uint8_t TCalcsFAcalcs::InsertAssignedIncomePPOrecs(TADOrec&, TDateTime) { throw NotAvailableError("InsertAssignedIncomePPOrecs"); }

}  // namespace qv
