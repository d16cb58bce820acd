#include "records/fsv_PTRrec.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes_calcs.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"

namespace qv {

namespace {

constexpr int kPtrOptionTypeBit = 25;  // 4 bits: the TOptionsType

// Control bits of PTR_ProgCtrlBits.
constexpr int kPvBitOwnAuxBasis = 11;
constexpr int kPvBitForeignCash = 15;      // the symbol is itself a foreign currency
constexpr int kPvBitForeignSecurity = 16;  // the security is denominated in another currency
// A rate at or below this is no rate.
constexpr double kPvMinRate = 0.00001;
constexpr int kPvMaxDecimals = 15;

// The codes the value rules name one by one.
struct PvTacs {
    TacNum BUY, BYD, DLV, MMO, DFC, WFC;
    TacSet CurrencyTrades;  // trades of a currency as a position: BUY SLL BYC SLS BOP SOP MAT
    TacSet CapitalReturns;  // ROC RCR RCW RCS
    TacSet PrincipalMoves;  // RCV DLV IN+ IN- IRI
};

const PvTacs& PvTacCodes() {
    static const PvTacs tacs = [] {
        const auto set = [](std::initializer_list<const char*> codes) {
            TacSet s;
            for (const char* c : codes) s.Include(TacFromCode(c));
            return s;
        };
        PvTacs t{};
        t.BUY = TacFromCode("BUY");
        t.BYD = TacFromCode("BYD");
        t.DLV = TacFromCode("DLV");
        t.MMO = TacFromCode("MMO");
        t.DFC = TacFromCode("DFC");
        t.WFC = TacFromCode("WFC");
        t.CurrencyTrades = set({"BUY", "SLL", "BYC", "SLS", "BOP", "SOP", "MAT"});
        t.CapitalReturns = set({"ROC", "RCR", "RCW", "RCS"});
        t.PrincipalMoves = set({"RCV", "DLV", "IN+", "IN-", "IRI"});
        return t;
    }();
    return tacs;
}

// The row moves foreign cash or a security in a foreign currency.
bool PvForeign(TPTRrec& rec) {
    return rec.GetCtrlBit(kPvBitForeignCash) || rec.GetCtrlBit(kPvBitForeignSecurity);
}

// A price factor that is not positive counts as 1.
double PvPriceFactor(TPTRrec& rec) {
    const double factor = rec.TFindField(ptrf::PriceFactor) ? rec.TFldValue(ptrf::PriceFactor).AsDouble() : 1.0;
    return factor > 0.0 ? factor : 1.0;
}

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
                        Trim(GetADTValue(adtf::BaseCurrency, Variant("")).AsString()));
}

TOptionsType OptionTypeOfCtrlBits(std::int64_t CtrlBits) {
    const auto kind = static_cast<std::uint32_t>((CtrlBits >> kPtrOptionTypeBit) & 0xF);
    return kind <= 6 ? static_cast<TOptionsType>(kind) : opt_NotOption;
}

TOptionsType TPTRrec::GetOptionType() {
    if (!TFindField(ptrf::ProgCtrlBits)) return opt_NotOption;
    return OptionTypeOfCtrlBits(static_cast<std::uint32_t>(TFldValue(ptrf::ProgCtrlBits).AsInteger()));
}

// ---- signs and lots

int GetTacAmtSignFactor(TacNum Tac, Currency Amount) {
    if (IsTacCashIn(Tac) && Amount < Currency()) return -1;
    if (IsTacCashOut(Tac) && Amount > Currency()) return -1;
    return 1;
}

void TPTRrec::ResetQtyAndAmtSignsForTac() {
    // An edit of an empty set would insert a row.
    if (!IsOnRecord()) return;
    FsEdit();
    const TacNum tac = TacVal(ptrf::TAC);
    if (const Currency amount = TFldValue(ptrf::Amount).AsCurrency(); !amount.IsZero()) {
        const bool out = IsTacCashOut(tac);
        if (out || IsTacCashIn(tac)) {
            const auto withSign = [out](Currency c) { return out ? -c.Abs() : c.Abs(); };
            SeTFld(ptrf::Amount, Variant(withSign(amount)));
            if (TFindField(ptrf::LocalAmt))
                SeTFld(ptrf::LocalAmt, Variant(withSign(TFldValue(ptrf::LocalAmt).AsCurrency())));
        }
    }
    if (const double qty = TFldValue(ptrf::Quantity).AsDouble(); qty != 0.0) {
        const bool out = IsTacSharesOut(tac);
        if (out || IsTacSharesIn(tac)) {
            // Accrued interest runs against the shares: paid on the way in, received on the way out.
            SeTFld(ptrf::Quantity, Variant(out ? -std::fabs(qty) : std::fabs(qty)));
            if (TFindField(ptrf::AccruedInt)) {
                const Currency accrued = TFldValue(ptrf::AccruedInt).AsCurrency().Abs();
                SeTFld(ptrf::AccruedInt, Variant(out ? accrued : -accrued));
            }
        }
    }
    fsPostReEdit();
}

void TPTRrec::SetDefaultTaxLot() {
    if (!IsOnRecord() || !IsTacUsesTaxLot(TacVal(ptrf::TAC))) return;
    FsEdit();
    const int method = GetADTValue(adtf::DefaultTaxLot, Variant(0)).AsInteger();
    if (method != -1) SeTFld(ptrf::Lot, Variant(-method));
    if (method != 0) return;
    const std::string symbol = Trim(TFldValue(ptrf::Symbol).AsString());
    auto security = FsvOpsOf(*this).GetSLFrec(symbol, "SLF_Symbol,SLF_TaxLotMethod", false);
    if (!security || !security->IsOnRecord()) return;
    const int secMethod = security->TFldValue(slff::TaxLotMethod).AsInteger();
    if (secMethod != -1) SeTFld(ptrf::Lot, Variant(-std::abs(secMethod)));
}

Currency TPTRrec::GetBaseCurrAuxAmt() {
    const Currency aux = TFldValue(ptrf::AuxBase).AsCurrency();
    if (!TFindField(ptrf::AuxAmountLocal) || !TFldValue(ptrf::AuxAmountLocal).AsBoolean()) return aux;
    const double rate = TFindField(ptrf::AuxXRate) ? TFldValue(ptrf::AuxXRate).AsDouble() : 0.0;
    if (rate <= kPvMinRate || !PvForeign(*this)) return aux;
    return Currency::FromDouble(aux.ToDouble() / rate);
}

TDateTime TPTRrec::GetOpeningAuxDate(std::int32_t /*LotNum*/, bool AcctIdActive, bool CashMarginActive,
                                     Currency& OpenAuxAmt) {
    OpenAuxAmt = Currency();
    TDateTime result = 0;
    TFsvOps& ops = FsvOpsOf(*this);
    const std::string acct = Trim(TFldValue(ptrf::ClientAccountNumber).AsString());
    const std::string symbol = Trim(TFldValue(ptrf::Symbol).AsString());
    const std::int64_t seq = TFldValue(ptrf::Sequence).AsInt64();
    const std::int32_t lot = TFldValue(ptrf::Lot).AsInteger();
    const TacSet& opens = TacClassSets().OpensLot;
    constexpr std::string_view select = "PTR_Sequence,PTR_Date,PTR_AcctID,PTR_CashMargin,PTR_AuxDate,PTR_AuxBase";
    std::unique_ptr<TADOrec> openings;
    if (lot >= 0) {
        openings = ops.GetPTRrecsForLotNum(acct, symbol, opens, Variant(lot), 0, TFldValue(ptrf::Date).AsDate(),
                                           select, seq);
    } else if (TFindField(ptrf::AuxDate)) {
        openings = ops.GetPTRrecsForAuxDate(acct, symbol, opens, TFldValue(ptrf::AuxDate).AsDate(), select, seq);
    }
    if (openings && openings->IsOnRecord()) {
        const std::string acctId = AcctIdActive ? TFldValue(ptrf::AcctID).AsString() : std::string();
        const std::string cashMargin = CashMarginActive ? TFldValue(ptrf::CashMargin).AsString() : std::string();
        for (openings->FsLast(); !openings->Bof(); openings->Prior()) {
            if (AcctIdActive && !SameText(Trim(openings->TFldValue(ptrf::AcctID).AsString()), Trim(acctId))) continue;
            if (CashMarginActive &&
                !SameText(Trim(openings->TFldValue(ptrf::CashMargin).AsString()), Trim(cashMargin)))
                continue;
            result = openings->TFldValue(ptrf::AuxDate).AsDate();
            OpenAuxAmt = openings->TFldValue(ptrf::AuxBase).AsCurrency();
            break;
        }
    }
    ops.Progress(symbol + " OptExp=" + FormatDateByPattern(ops.FSUserPrefs().DateFormat, result) +
                 " OptSP=" + OpenAuxAmt.ToString());
    return result;
}

// ---- foreign cash

bool TPTRrec::ForeignOnlyTransaction(TacNum Tac, bool FornCashAcctgActive) {
    if (!FornCashAcctgActive) return false;
    const std::string symbol = Trim(TFldValue(ptrf::Symbol).AsString());
    if (symbol.empty() || SameText(symbol, "(CASH)")) return false;
    const bool currencyItself = GetCtrlBit(kPvBitForeignCash);
    if (!currencyItself && !GetCtrlBit(kPvBitForeignSecurity)) return false;
    const PvTacs& t = PvTacCodes();
    if (Tac == t.DFC || Tac == t.WFC) return true;
    // Trades in the currency itself move it as a position; everything else moves only its cash.
    if (currencyItself) return !t.CurrencyTrades.Has(Tac);
    return true;
}

Currency TPTRrec::ForeignCashAmt(std::string_view FornCashSymbol, bool FornCashAcctgActive) {
    const TacNum tac = TacVal(ptrf::TAC);
    if (!IsTacSimpleCash(tac) || !ForeignOnlyTransaction(tac, FornCashAcctgActive)) return Currency();
    std::string currency = Trim(GetSLFValue(slff::Currency, Variant("")).AsString());
    if (currency.empty()) currency = Trim(TFldValue(ptrf::Symbol).AsString());
    if (!SameText(currency, Trim(FornCashSymbol))) return Currency();
    return TFldValue(ptrf::LocalAmt).AsCurrency();
}

// ---- single values for the valuation and tax code

Currency TPTRrec::GetBondPrincipChange(bool IsVarDebtSecurity, double MatPrice) {
    if (!IsVarDebtSecurity) return Currency();
    Currency aux = TFldValue(ptrf::AuxBase).AsCurrency();
    const bool auxLocal = TFindField(ptrf::AuxAmountLocal) && TFldValue(ptrf::AuxAmountLocal).AsBoolean();
    if (const double rate = TFldValue(ptrf::XRate).AsDouble(); !auxLocal && rate > 0.0)
        aux = Currency::FromDouble(aux.ToDouble() / rate);
    const TacNum tac = TacVal(ptrf::TAC);
    const PvTacs& t = PvTacCodes();
    if (tac == t.BUY || tac == t.BYD || IsTacClosesLot(tac)) {
        if (std::fabs(aux.ToDouble()) >= 0.001) return aux;
        return Currency::FromDouble(TFldValue(ptrf::Quantity).AsDouble() * PvPriceFactor(*this) * MatPrice);
    }
    if (t.CapitalReturns.Has(tac)) return aux.IsZero() ? -TFldValue(ptrf::LocalAmt).AsCurrency() : aux;
    if (t.PrincipalMoves.Has(tac)) return aux;
    return Currency();
}

Currency TPTRrec::GetCloseTrCostRelief(Currency& LocCost, double RevFactor) {
    LocCost = Currency();
    const bool foreign = PvForeign(*this);
    if (!foreign && IsCashSymbolOfAccount()) {
        const std::string symbol = Trim(TFldValue(ptrf::Symbol).AsString());
        if (cDebugLevel > 0) DebugTrace("  GetCloseTrCostRelief " + symbol);
        const Currency cost = Currency::FromDouble(TFldValue(ptrf::Quantity).AsDouble() * RevFactor);
        LocCost = cost;
        return cost;
    }
    const Currency aux = TFldValue(ptrf::AuxBase).AsCurrency();
    if (!aux.IsZero() || GetCtrlBit(kPvBitOwnAuxBasis) || GetCtrlBit(kPvBitForeignSecurity)) {
        const Currency base = TacVal(ptrf::TAC) == PvTacCodes().DLV ? -aux.Abs() * RevFactor : -aux * RevFactor;
        const double rate = TFldValue(ptrf::XRate).AsDouble();
        LocCost = rate > kPvMinRate ? Currency::FromDouble(base.ToDouble() / rate) : base;
        return base;
    }
    // The lots this row closes decide its cost.
    TFsvOps& ops = FsvOpsOf(*this);
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The cost relieved by the closing transaction of " + Trim(TFldValue(ptrf::Symbol).AsString()) +
                        " cannot be computed: the job has no valuation engine (no database callback is bound).");
    if (!engine->CostCalcs) engine->CostCalcs = CreateCostCalcs(ops, rt::PPO, false);
    TCostCalcs& calcs = *engine->CostCalcs;
    // Tax lots, not the reporting basis, whatever the shared calculator was last used for.
    const bool savedRpt = std::exchange(calcs.IsRptCostBasis, false);
    Currency netOpen, netLocal;
    try {
        calcs.CalcTaxBasis(TFldValue(ptrf::Sequence).AsInt64(), netOpen, netLocal, nullptr, rt::PTR,
                           true);
    } catch (...) {
        calcs.IsRptCostBasis = savedRpt;
        throw;
    }
    calcs.IsRptCostBasis = savedRpt;
    LocCost = -(netLocal * RevFactor);
    return -(netOpen * RevFactor);
}

Currency TPTRrec::GetNonOptionAccrued() {
    if (TFindField(ptrf::ProgCtrlBits) && GetOptionType() == opt_FutContract) return Currency();
    return TFldValue(ptrf::AccruedInt).AsCurrency();
}

Currency TPTRrec::GetOptionTransGrossAmt() {
    const TacNum tac = TacVal(ptrf::TAC);
    if (!TacClassSets().BuyOrSell.Has(tac)) return TFldValue(ptrf::LocalAmt).AsCurrency();
    double gross = TFldValue(ptrf::Quantity).AsDouble() * PvPriceFactor(*this) * TFldValue(ptrf::TradePrc).AsDouble();
    if (IsTacCashOut(tac)) gross = -std::fabs(gross);
    else if (IsTacCashIn(tac)) gross = std::fabs(gross);
    return Currency::FromDouble(gross);
}

// ---- recalculation after an edit

void TPTRrec::RecalcRecFldValues(int ChangedFldId, TADOrec* OldADOrec, bool Perturb) {
    if (!IsOnRecord()) return;
    const TacNum tac = TacVal(ptrf::TAC);
    if (tac == PvTacCodes().MMO) return;
    FsEdit();
    const TFSUserPrefs& prefs = FsvOpsOf(*this).FSUserPrefs();
    const TOptionsType option = GetOptionType();
    const auto flag = [this](int fld) { return TFindField(fld) && TFldValue(fld).AsBoolean(); };

    TTransCalcParams p;
    p.Tac = tac;
    p.Symbol = Trim(TFldValue(ptrf::Symbol).AsString());
    p.OptionType = option;
    if (option != opt_NotOption && option != opt_FutContract)
        p.Strike = GetSLFValue(slff::OptionContractPrice, Variant(0.0)).AsDouble();
    p.PriceDecimals = prefs.PriceDecPlaces;
    p.AmountDecimals = prefs.AmountDecPlaces;
    const int qtyDecimals = GetSLFValue(slff::MinShrDcml, Variant(static_cast<int>(prefs.QtyDecPlaces))).AsInteger();
    p.QtyDecimals = qtyDecimals >= 0 && qtyDecimals <= kPvMaxDecimals ? static_cast<std::uint8_t>(qtyDecimals)
                                                                      : prefs.QtyDecPlaces;
    p.Edited = TransactionFieldCategory(rt::PTR, ChangedFldId);
    p.Order = ChangedFldId == ptrf::TradeFees || ChangedFldId == ptrf::AccruedInt || ChangedFldId == ptrf::Amount
                  ? "QPA"
                  : "APQ";
    p.NoAmountCalc = flag(ptrf::NoAmtCalc);
    p.IsCash = IsCashSymbolOfAccount();
    p.Reversal = TFldValue(ptrf::Lot).AsInteger() == kLotReversal;
    p.AuxLocal = flag(ptrf::AuxAmountLocal);
    p.TaxLocal = flag(ptrf::TaxWithheldLocal);
    p.InterestLocal = flag(ptrf::AccruedIntLocal);
    p.FeesLocal = flag(ptrf::TradeFeesLocal);
    p.CommissionLocal = flag(ptrf::CommissionLocal);
    p.CtrlBits = static_cast<std::int32_t>(TFindField(ptrf::ProgCtrlBits) ? TFldValue(ptrf::ProgCtrlBits).AsInt64() : 0);

    TTransCalcFields f;
    f.Quantity = FieldOfId(ptrf::Quantity);
    f.Price = FieldOfId(ptrf::TradePrc);
    f.PriceFactor = FieldOfId(ptrf::PriceFactor);
    f.Commission = FieldOfId(ptrf::Commission);
    f.TradeFees = FieldOfId(ptrf::TradeFees);
    f.AccruedInt = FieldOfId(ptrf::AccruedInt);
    f.LocalAmount = FieldOfId(ptrf::LocalAmt);
    f.TaxWithheld = FieldOfId(ptrf::TaxWithheld);
    f.XRate = FieldOfId(ptrf::XRate);
    f.Amount = FieldOfId(ptrf::Amount);
    f.AuxAmount = FieldOfId(ptrf::AuxBase);
    RecalcTransFieldValues(p, f);

    if (TFindField(ptrf::Perturbed)) SeTFld(ptrf::Perturbed, Variant(Perturb));
    FsPost();
    if (!OldADOrec) return;
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine)
        throw Exception("The edit of the " + p.Symbol +
                        " transaction cannot be applied: the job has no valuation engine (no database callback is "
                        "bound).");
    engine->UpdateDBforComputedPTRchanges(OldADOrec, this, ukModify, false);
}

}  // namespace qv
