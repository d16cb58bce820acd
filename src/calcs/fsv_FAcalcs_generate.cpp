// Fund distributions and fee generation for the active participants, and the representatives' shares.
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

void TCalcsFAcalcs::GenerateFAdistributions(TGenerateTransactions&) { throw NotAvailableError("GenerateFAdistributions"); }
bool TCalcsFAcalcs::IsFAacctExcluded(const TGenerateTransactions&, std::string_view) { throw NotAvailableError("IsFAacctExcluded"); }
void TCalcsFAcalcs::InsertRepFeePFTrecs(TGenerateTransactions&, const StringList&) { throw NotAvailableError("InsertRepFeePFTrecs"); }

}  // namespace qv
