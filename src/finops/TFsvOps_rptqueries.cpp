#include "finops/TFsvOps.h"
#include "service/JobDispatcher.h"

namespace qv {

std::unique_ptr<TADOrec> TFsvOps::GetSLFrecsForAssetSymbol(std::string_view, std::string_view) {
    throw NotAvailableError("GetSLFrecsForAssetSymbol");
}
std::unique_ptr<TADOrec> TFsvOps::GetANTrecs(std::string_view, std::string_view, std::string_view, TDateTime,
                                             TDateTime, std::int32_t, std::string_view, bool) {
    throw NotAvailableError("GetANTrecs");
}
std::unique_ptr<TADOrec> TFsvOps::GetSNHrecs(std::string_view, TDateTime, TDateTime, std::int32_t, std::string_view,
                                             bool) {
    throw NotAvailableError("GetSNHrecs");
}
std::unique_ptr<TADOrec> TFsvOps::GetAALrecs(std::string_view, std::string_view, TDateTime, TDateTime,
                                             std::string_view, bool, bool) {
    throw NotAvailableError("GetAALrecs");
}
std::unique_ptr<TADOrec> TFsvOps::GetAFRrecsForFeeClass(std::string_view, std::string_view, TDateTime, TDateTime,
                                                        std::string_view) {
    throw NotAvailableError("GetAFRrecsForFeeClass");
}
std::unique_ptr<TADOrec> TFsvOps::GetAFRrecsForAcctNum(std::string_view, TDateTime, TDateTime, std::string_view) {
    throw NotAvailableError("GetAFRrecsForAcctNum");
}
std::string TFsvOps::GetAcctInvestStyleForDate(std::string_view, TDateTime, TDateTime) {
    throw NotAvailableError("GetAcctInvestStyleForDate");
}
bool TFsvOps::IsAccruedFeeAcct(std::string_view, std::string_view) { throw NotAvailableError("IsAccruedFeeAcct"); }
void TFsvOps::SyncronizeAALrecsForSLFdata(TADOrec&) { throw NotAvailableError("SyncronizeAALrecsForSLFdata"); }

}  // namespace qv
