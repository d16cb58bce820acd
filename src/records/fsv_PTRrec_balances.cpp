#include "records/fsv_PTRrec.h"
#include "service/JobDispatcher.h"

namespace qv {

void TPTRrec::RecalcPTRBalances(StringList*, bool, bool, bool, std::int64_t) {
    throw NotAvailableError("RecalcPTRBalances");
}
void TPTRrec::RecalcPTRLocCashBalance() { throw NotAvailableError("RecalcPTRLocCashBalance"); }
void TPTRrec::CalcIOBsincePrevIOB(std::string_view, double, double, double, TDateTime, bool, bool) {
    throw NotAvailableError("CalcIOBsincePrevIOB");
}
std::unique_ptr<TADOrec> TPTRrec::GetPTRbalanceRecs(std::string_view, std::string_view, std::int64_t,
                                                    std::string_view, std::uint8_t, bool, TDateTime) {
    throw NotAvailableError("GetPTRbalanceRecs");
}

}  // namespace qv
