#include "platform/rtl/StringList.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PVLrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TPVLrec::UpdatePVLrecForPPOchange(Currency, Currency, Currency, Currency, Currency, Currency, Currency, Currency,
                                       bool, bool, bool, std::string_view) {
    throw NotAvailableError("Valuation deltas");
}

void TPVLrec::PricePPOrecs(bool, const StringList*) { throw NotAvailableError("Valuation repricing"); }

// Stand-ins that change nothing, so the summing step runs before these come.
Currency TPVLrec::CalcPVLEstIncome() { return Currency(); }
void TPVLrec::UpdateFundAcctgFields(double) {}
void TPVLrec::CalcPVLEstAccruedFees() {}

void TPVLrec::DeleteWithDependents() { throw NotAvailableError("Valuation deletion"); }

void TPVLrec::CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) { TADOrec::CalcRecFields(FldSet, DoAllRecs); }

}  // namespace qv
