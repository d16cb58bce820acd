#include "records/fsv_PTRrec.h"

#include <string>

#include "finops/TFsvOps.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_SLFfields.h"
#include "service/JobDispatcher.h"

namespace qv {

namespace {

constexpr int kPtrOptionTypeBit = 25;  // 4 bits: the TOptionsType
constexpr int kPtrAdtBaseCurrency = 49;

}  // namespace

Variant TPTRrec::GetSLFValue(int SLFfldId, const Variant& Default) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetSLFValue(Trim(TFldValue(ptrf::Symbol).AsString()), SLFfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

Variant TPTRrec::GetADTValue(int ADTfldId, const Variant& Default) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetADTValue(Trim(TFldValue(ptrf::ClientAccountNumber).AsString()), ADTfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

bool TPTRrec::IsCashSymbolOfAccount() {
    return IsCashSymbol(Trim(TFldValue(ptrf::Symbol).AsString()), Trim(GetSLFValue(slff::Currency, Variant("")).AsString()),
                        Trim(GetADTValue(kPtrAdtBaseCurrency, Variant("")).AsString()));
}

TOptionsType TPTRrec::GetOptionType() {
    if (!TFindField(ptrf::ProgCtrlBits)) return opt_NotOption;
    const auto bits = static_cast<std::uint32_t>(TFldValue(ptrf::ProgCtrlBits).AsInteger());
    const std::uint32_t kind = (bits >> kPtrOptionTypeBit) & 0xFu;
    return kind <= 6 ? static_cast<TOptionsType>(kind) : opt_NotOption;
}

// ---- built by the transaction-values work (stand-ins until then)

int GetTacAmtSignFactor(TacNum, Currency) { throw NotAvailableError("GetTacAmtSignFactor"); }
void TPTRrec::ResetQtyAndAmtSignsForTac() { throw NotAvailableError("ResetQtyAndAmtSignsForTac"); }
void TPTRrec::SetDefaultTaxLot() { throw NotAvailableError("SetDefaultTaxLot"); }
Currency TPTRrec::GetBaseCurrAuxAmt() { throw NotAvailableError("GetBaseCurrAuxAmt"); }
TDateTime TPTRrec::GetOpeningAuxDate(std::int32_t, bool, bool, Currency&) {
    throw NotAvailableError("GetOpeningAuxDate");
}
Currency TPTRrec::ForeignCashAmt(std::string_view, bool) { throw NotAvailableError("ForeignCashAmt"); }
bool TPTRrec::ForeignOnlyTransaction(TacNum, bool) { throw NotAvailableError("ForeignOnlyTransaction"); }
Currency TPTRrec::GetBondPrincipChange(bool, double) { throw NotAvailableError("GetBondPrincipChange"); }
Currency TPTRrec::GetCloseTrCostRelief(Currency&, double) { throw NotAvailableError("GetCloseTrCostRelief"); }
Currency TPTRrec::GetNonOptionAccrued() { throw NotAvailableError("GetNonOptionAccrued"); }
Currency TPTRrec::GetOptionTransGrossAmt() { throw NotAvailableError("GetOptionTransGrossAmt"); }
void TPTRrec::RecalcRecFldValues(int, TADOrec*, bool) { throw NotAvailableError("RecalcRecFldValues"); }

}  // namespace qv
