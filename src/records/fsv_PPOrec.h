#pragma once
// The position record class, as far as the facade and the other record classes use it so far.
// Pricing a position needs the price look-ups; those operations raise NotAvailableError until then.
#include <cstdint>
#include <string_view>

#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Currency.h"
#include "schema/fsv_ADOrec.h"

namespace qv {

class TPPOrec : public TADOrec {
public:
    using TADOrec::TADOrec;
    // Puts the current, newly appended row in edit state and fills the key and required columns with
    // their defaults, then the security-dependent ones.
    void InitializeNotNullFlds(std::string_view AcctNum, TDateTime ValDate, std::string_view Symbol,
                               std::uint8_t Postype);
    void InitSLFbasedstuff();
    void ComputeValues(bool OverridePrices, bool StalePriceOk, TDnloadType& DnloadType, bool PriceFromARCrecs);
    void RecalcPPOFldvalues();
    void CalcRecFields(const ByteSet& FldSet, bool DoAllRecs) override;
    bool GetAndSetStalePrice(TDateTime TheDate);
    bool IsMissingPrice();
    bool IsCashSecurity(bool ChkForSweep);
    double GetMarginFactor();
    TOptionsType GetOptionType();
    Currency CalcPPOIncome();
};

}  // namespace qv
