// NAV mismatch marks, the day-by-day NAV repair and the participants' share summaries.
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

bool TFANavFixupObj::FromParams(const Variant&) { throw NotAvailableError("TFANavFixupObj"); }

void TCalcsFAcalcs::MarkNAVmismatchedPFTrecs(TDateTime) { throw NotAvailableError("MarkNAVmismatchedPFTrecs"); }
void TCalcsFAcalcs::FixupNAVmismatchedPFTrecs(const Variant&) { throw NotAvailableError("FixupNAVmismatchedPFTrecs"); }
void TCalcsFAcalcs::UpdatePFSrecsForPVLrec(TADOrec&) { throw NotAvailableError("UpdatePFSrecsForPVLrec"); }

}  // namespace qv
