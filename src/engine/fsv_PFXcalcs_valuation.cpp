#include "engine/fsv_PFXcalcs.h"

#include "service/JobDispatcher.h"

namespace qv {

void TEnginePFXcalcs::RecalcPVLrecsForAcctFromDate(std::string_view, TDateTime, bool, TDnloadType, bool, bool) {
    throw NotAvailableError("The valuation pass");
}
void TEnginePFXcalcs::AddOrRecalcPVLrecsForDates(const StringList&, StringList&, bool, TDnloadType, bool, bool, bool,
                                                 TRecomputeTaxes, bool, std::uint8_t, TMultiValDates, bool) {
    throw NotAvailableError("The valuation pass");
}
void TEnginePFXcalcs::PreparePortfoliosForValuations(TDateTime, TDateTime, const StringList&, bool, bool,
                                                     TRecomputeTaxes, TDnloadType, const ByteSet&, bool, bool) {
    throw NotAvailableError("The valuation pass");
}
void TEnginePFXcalcs::RecalcTaxesForAcctFromDate(std::string_view, TDateTime, TDateTime, const ByteSet&,
                                                 TRecomputeTaxes, bool) {
    throw NotAvailableError("The valuation pass");
}
void TEnginePFXcalcs::UpdatePFforPerturbedPVLrecs(std::string_view) { throw NotAvailableError("The valuation pass"); }
void TEnginePFXcalcs::UpdatePVLrecForRepricedPPOrecs(std::string_view, TDateTime, bool) {
    throw NotAvailableError("The valuation pass");
}
void TEnginePFXcalcs::RecalcNextPVLrecPrdSums(std::string_view, TDateTime, Currency, Currency) {
    throw NotAvailableError("The valuation pass");
}

}  // namespace qv
