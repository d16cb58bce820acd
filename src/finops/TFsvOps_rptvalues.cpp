#include "finops/TFsvOps.h"
#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"

namespace qv {

std::unique_ptr<StringList> TFsvOps::GetAccountsToReport(TAcctSelectionMethods, std::string_view) {
    throw NotAvailableError("GetAccountsToReport");
}
std::unique_ptr<StringList> TFsvOps::GetAccountsWithBirthday(TDateTime, TDLPeriodType) {
    throw NotAvailableError("GetAccountsWithBirthday");
}
std::string TFsvOps::GetAcctNumsForAcctFld(int, std::string_view) { throw NotAvailableError("GetAcctNumsForAcctFld"); }
std::string TFsvOps::GetSLTdescrip(std::string_view, std::string_view) { throw NotAvailableError("GetSLTdescrip"); }
Currency TFsvOps::GetSECFee(std::string_view, TDateTime, double, double, double) {
    throw NotAvailableError("GetSECFee");
}
Currency TFsvOps::GetTotalNetFundAcctAssets() { throw NotAvailableError("GetTotalNetFundAcctAssets"); }
Variant TFsvOps::FundAcctgNAVShrsAsOf(std::string_view, TDateTime) { throw NotAvailableError("FundAcctgNAVShrsAsOf"); }
double TFsvOps::GetCapCommitCloseQty(std::string_view, TacNum, TDateTime, std::string_view, double&) {
    throw NotAvailableError("GetCapCommitCloseQty");
}
bool TFsvOps::GetOpenLotCostBasisForRCVPTRrec(TADOrec&, TDateTime&, Currency&, bool) {
    throw NotAvailableError("GetOpenLotCostBasisForRCVPTRrec");
}
void TFsvOps::UpdateSecListForNewSymbols(std::uint8_t, int, TDnloadType) {
    throw NotAvailableError("UpdateSecListForNewSymbols");
}

}  // namespace qv
