// Engine upkeep outside the posting flow: margin factors, valuation purge, money-market sweeps, batch
// position changes, price-factor repair, missing prices and fund distributions.
#include "engine/fsv_PFXcalcs.h"

#include "platform/rtl/StringList.h"
#include "service/JobDispatcher.h"

namespace qv {

void TEnginePFXcalcs::GetPfMrgnFactors(TADOrec&, TDateTime, TDateTime, double&, double&, double&, double&,
                                       Currency&) {
    throw NotAvailableError("Margin factors");
}
void TEnginePFXcalcs::PurgeValuations(const StringList&, TDateTime, TDLPeriodType) {
    throw NotAvailableError("The valuation purge");
}
void TEnginePFXcalcs::InsertSweepTransactions(std::string_view, std::string_view, std::string_view, TDateTime,
                                              TDateTime) {
    throw NotAvailableError("Sweep transactions");
}
void TEnginePFXcalcs::UpdatePositionsForBatchPosChanges(const StringList&, TDateTime, const StringList&) {
    throw NotAvailableError("Batch position changes");
}
void TEnginePFXcalcs::FixupPriceFactors(std::string_view) { throw NotAvailableError("The price-factor repair"); }
std::unique_ptr<StringList> TEnginePFXcalcs::GetMissingPricesList(std::string_view) {
    throw NotAvailableError("The missing-prices list");
}
void TEnginePFXcalcs::GenerateFAdistributions(TGenerateTransactions&, std::string_view) {
    throw NotAvailableError("Fund distributions");
}

}  // namespace qv
