// Sign and amount rules of imported transactions (blotter and transaction work records).
#include <cmath>
#include <cstdint>
#include <string>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

// The fields the rules work on, by role, for one transaction record type.
struct TSignFields {
    int Tac, Symbol, Description, Quantity, Price, PriceFactor, Commission, TradeFees, AccruedInt, LocalAmt,
        TaxWithheld, XRate, Amount;
};

constexpr TSignFields kBlotterFields{atbf::TAC,        atbf::Symbol,      atbf::Description, atbf::Quantity,
                                     atbf::Price,      atbf::PriceFactor, atbf::Commis,      atbf::TradeFees,
                                     atbf::AccruedInt, atbf::LocalAmt,    atbf::TaxWithheld, atbf::XRate,
                                     atbf::Amount};
constexpr TSignFields kTransactionFields{ptrf::TAC,        ptrf::Symbol,      ptrf::Description, ptrf::Quantity,
                                         ptrf::TradePrc,   ptrf::PriceFactor, ptrf::Commission,  ptrf::TradeFees,
                                         ptrf::AccruedInt, ptrf::LocalAmt,    ptrf::TaxWithheld, ptrf::XRate,
                                         ptrf::Amount};

// The trades whose commission may be taken from the gap between amount and principal:
// BUY SLL RCV DLV BYD BYC.
constexpr TacSet kCommissionTacs{1, 2, 5, 6, 7, 8};

// The record's values as the rules see them; money in fixed point, the rest as floats.
struct TSignValues {
    std::string Symbol, Description;
    double Quantity = 0, Price = 0, PriceFactor = 0, XRate = 0;
    Currency Commission, TradeFees, AccruedInt, LocalAmt, TaxWithheld, Amount;
};

// Each role's field id with the member that holds its value.
template <class Visit>
void ForEachRole(const TSignFields& f, Visit&& visit) {
    visit(f.Symbol, &TSignValues::Symbol);
    visit(f.Description, &TSignValues::Description);
    visit(f.Quantity, &TSignValues::Quantity);
    visit(f.Price, &TSignValues::Price);
    visit(f.PriceFactor, &TSignValues::PriceFactor);
    visit(f.XRate, &TSignValues::XRate);
    visit(f.Commission, &TSignValues::Commission);
    visit(f.TradeFees, &TSignValues::TradeFees);
    visit(f.AccruedInt, &TSignValues::AccruedInt);
    visit(f.LocalAmt, &TSignValues::LocalAmt);
    visit(f.TaxWithheld, &TSignValues::TaxWithheld);
    visit(f.Amount, &TSignValues::Amount);
}

void ReadAs(const Variant& value, std::string& out) { out = value.AsString(); }
void ReadAs(const Variant& value, double& out) { out = value.AsDouble(); }
void ReadAs(const Variant& value, Currency& out) { out = value.AsCurrency(); }

TSignValues ReadSignValues(const TWrkRec& w, const TSignFields& f) {
    TSignValues v;
    ForEachRole(f, [&](int FldId, auto member) { ReadAs(w.TFldValue(FldId), v.*member); });
    return v;
}

// Only what a rule changed is written: a field the rules leave alone keeps its set state and the
// error code the importer's SetFld gave it.
void WriteChanged(TWrkRec& w, const TSignFields& f, const TSignValues& was, const TSignValues& v) {
    ForEachRole(f, [&](int FldId, auto member) {
        if (!(v.*member == was.*member)) w.SetFld(FldId, Variant(v.*member), false);
    });
}

// A symbol the security table lacks (or a store without a facade) gives empty text and 0.
Variant SecurityValue(TFsvOps* fsv, const std::string& symbol, std::uint8_t fld) {
    return fsv ? fsv->GetSLFData(symbol, fld) : Variant();
}

// A missing description and price factor come from the security.
void TakeSecurityData(TSignValues& v, double& factor, TFsvOps* fsv) {
    if (Trim(v.Symbol).empty()) return;
    const std::string bare = RemoveWhiteSpace(v.Description);
    if (bare.empty() || bare == "_") v.Description = SecurityValue(fsv, v.Symbol, slff::Description).AsString();
    if (v.PriceFactor != 0) return;
    factor = VarAsTypeDef(SecurityValue(fsv, v.Symbol, slff::PriceFactor), varDouble, Variant(0.0)).AsDouble();
    if (factor == 0) factor = 1;
    if (v.Price == 0 && IsCashSymbol(v.Symbol, "$", "$")) v.Price = 1.0;
}

// Net and local amounts give each other through the exchange rate.
void ConvertThroughRate(TSignValues& v) {
    if (!v.LocalAmt.IsZero() && v.Amount.IsZero()) v.Amount = v.LocalAmt * v.XRate;
    else if (v.LocalAmt.IsZero() && !v.Amount.IsZero() && v.XRate > 0) v.LocalAmt = v.Amount / v.XRate;
}

// Cash that flows in is positive, out negative; shares received and delivered likewise.
void SignByClass(TSignValues& v, TacNum tac) {
    if (IsTacCashIn(tac)) {
        v.Amount = v.Amount.Abs();
        v.LocalAmt = v.LocalAmt.Abs();
    } else if (IsTacCashOut(tac) && !v.Amount.IsZero()) {
        v.Amount = -v.Amount.Abs();
        v.LocalAmt = -v.LocalAmt.Abs();
        if (!v.AccruedInt.IsZero()) v.AccruedInt = -v.AccruedInt.Abs();
    }
    if (IsTacSharesIn(tac)) v.Quantity = std::fabs(v.Quantity);
    else if (IsTacSharesOut(tac) && v.Quantity != 0) v.Quantity = -std::fabs(v.Quantity);
}

// The amounts, rate and price factor that the others give.
void FillGaps(TSignValues& v, double& factor) {
    if (v.LocalAmt.IsZero()) v.LocalAmt = v.Amount;
    if (v.Amount.IsZero()) v.Amount = v.LocalAmt;
    if (v.XRate == 0) v.XRate = 1;
    if (v.PriceFactor != 0) return;
    // The amounts tell the scale when they can (a bond priced per 100 gets 0.01); otherwise the
    // security's factor (or 1) stands.
    const double principal = std::fabs(v.Price * v.Quantity);
    const double local = std::fabs(v.LocalAmt.ToDouble());
    if (principal > 0 && local > 0) factor = PowerOfTenScale(local / principal);
    v.PriceFactor = factor;
}

// The amount of a priced trade that came without one.
void AmountFromPrice(TSignValues& v, TacNum tac, double factor) {
    if (!IsTacHasAmount(tac) || !v.Amount.IsZero() || v.Quantity == 0 || v.Price == 0) return;
    const Currency costs = v.Commission + v.TradeFees;
    Currency amount = Currency::FromDouble(std::fabs(v.Quantity) * v.Price * factor) +
                      (v.Quantity < 0 ? -costs : costs) + v.AccruedInt;
    if (IsTacCashOut(tac) && !amount.IsZero()) amount = -amount.Abs();
    v.LocalAmt = amount;
    v.Amount = amount * v.XRate;
}

// A trade's commission from the gap between amount and principal, or its missing price.
void CommissionOrPrice(TSignValues& v, TacNum tac, double factor, bool CalcCommis) {
    if (!IsTacHasAmount(tac) || !IsTacAffectsShares(tac) || std::fabs(v.Quantity) <= 0.00001 || factor <= 0) return;
    if (CalcCommis && kCommissionTacs.Has(tac)) {
        if (v.PriceFactor == 0) v.PriceFactor = 1;
        if (v.LocalAmt.IsZero()) v.LocalAmt = v.Amount;
        const Currency gross = (v.LocalAmt - v.AccruedInt).Abs();
        const Currency principal = Currency::FromDouble(std::fabs(v.Quantity * v.Price * v.PriceFactor));
        const Currency gap = (gross - principal).Abs();
        // A gap under one unit is rounding in the source, not a commission.
        if (gap >= Currency(1)) v.Commission = gap;
    } else if (v.Price == 0) {
        const Currency paid = v.LocalAmt - v.AccruedInt + v.Commission + v.TradeFees + v.TaxWithheld;
        v.Price = std::fabs(paid.ToDouble()) / std::fabs(v.Quantity) / factor;
    }
    if (v.Price < 0) v.Price = std::fabs(v.Price);
}

}  // namespace

void TWrkRec::SetPTRandATBsignsAmtsEtcForTac(bool CalcCommis) {
    const TSignFields* f = Rectype == 4 ? &kBlotterFields : Rectype == 12 ? &kTransactionFields : nullptr;
    if (f == nullptr) return;
    const TSignValues was = ReadSignValues(*this, *f);
    const auto tac = static_cast<TacNum>(TacVal(f->Tac));
    TSignValues v = was;
    // The record's own factor serves whenever it has one, with or without a symbol.
    double factor = v.PriceFactor != 0 ? v.PriceFactor : 1.0;
    TakeSecurityData(v, factor, DatOps.FsvOps);
    ConvertThroughRate(v);
    SignByClass(v, tac);
    FillGaps(v, factor);
    AmountFromPrice(v, tac, factor);
    CommissionOrPrice(v, tac, factor, CalcCommis);
    WriteChanged(*this, *f, was, v);
}

void TWrkRec::DoPostImportMassage(bool CalcCommis) {
    if (Rectype == 4 || Rectype == 12) SetPTRandATBsignsAmtsEtcForTac(CalcCommis);
}

}  // namespace qv
