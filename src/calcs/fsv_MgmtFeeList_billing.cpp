#include <string>

#include "calcs/fsv_MgmtFeeList.h"
#include "service/JobDispatcher.h"

namespace qv {

void TCalcsMgmtFeeList::ApplyMinFeesAndTakeGroup(TCalcsMgmtFeeList&, bool) {
    throw NotAvailableError("The minimum fees");
}

void TCalcsMgmtFeeList::StoreAnnualFeesDue(std::string_view, const TCalcsMgmtFeeList&) {
    throw NotAvailableError("The annual fees due");
}

void TCalcsMgmtFeeList::SplitDebitAccounts() { throw NotAvailableError("The debit accounts"); }

void TCalcsMgmtFeeList::GenerateFeeRecords(TGenerateRecords) { throw NotAvailableError("The fee transactions"); }

}  // namespace qv
