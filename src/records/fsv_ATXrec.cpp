#include "records/fsv_ATXrec.h"

#include "service/JobDispatcher.h"

namespace qv {

bool TATXrec::GoToATXrec(TDateTime, std::string_view) { throw NotAvailableError("GoToATXrec"); }
double TATXrec::GetEffectiveTaxRate(TDateTime, std::string_view, TacNum, int, double, double, TIncomeTypes, bool) {
    throw NotAvailableError("GetEffectiveTaxRate");
}
double TATXrec::GetHoldCategory(TDateTime, std::string_view, int) { throw NotAvailableError("GetHoldCategory"); }

}  // namespace qv
