#include <string>

#include "calcs/fsv_MgmtFeeList.h"
#include "service/JobDispatcher.h"

namespace qv {

TFeeGroup TCalcsMgmtFeeList::GetFeeGrpForAcctNum(std::string_view, TDateTime, TDateTime, int&, int&, bool&) {
    throw NotAvailableError("The account's fee group");
}

std::string TCalcsMgmtFeeList::GetRelevFeeAccts(std::string_view, TDateTime, TDateTime, int&) {
    throw NotAvailableError("The fee group's accounts");
}

Currency TCalcsMgmtFeeList::GetFeeBasisForAcctGroup(std::string_view, int, TDateTime, TDateTime) {
    throw NotAvailableError("The fee group's basis");
}

double TCalcsMgmtFeeList::GetFeeRateForAcctUsingAcctGroup(std::string_view, TDateTime, TDateTime, Currency&) {
    throw NotAvailableError("The fee group's rate");
}

}  // namespace qv
