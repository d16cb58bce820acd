/*
 * Works out single figures of the current transaction row for valuation and tax code, and applies
 * default lots, sign rules and edits to that row. Security and account columns come through
 * GetSLFValue and GetADTValue, which ask the job's operations object, so the row must belong to a
 * job. Two control bits decide whether a row counts as foreign, and most amount methods branch on
 * them before choosing a base or local figure. GetCloseTrCostRelief and RecalcRecFldValues may
 * hand over to the valuation engine and raise an exception when the job has none.
 * RecalcRecFldValues posts the row before it passes the change on.
 */
#include "records/fsv_PTRrec.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PTRfields.h"
#include "records/fsv_RecClasses.h"
#include "records/fsv_TransRows.h"
#include "schema/fsv_SLFfields.h"
#include "schema/fs_RecTypes.h"

namespace qv {

namespace {


// Control bits of PTR_ProgCtrlBits.
constexpr int kPvBitOwnAuxBasis = 11;
constexpr int kPvBitForeignCash = 15;      // the symbol is itself a foreign currency
constexpr int kPvBitForeignSecurity = 16;  // the security is denominated in another currency
// A rate at or below this is no rate.
constexpr double kPvMinRate = 0.00001;

// The codes the value rules name one by one.
struct PvTacs {
    // Codes compared singly; the sets below group codes that share a rule, so a new code is added
    // to a set rather than to the methods.
    TacNum BUY, BYD, DLV, MMO, DFC, WFC;
    TacSet CurrencyTrades;  // trades of a currency as a position: BUY SLL BYC SLS BOP SOP MAT
    TacSet CapitalReturns;  // ROC RCR RCW RCS
    TacSet PrincipalMoves;  // RCV DLV IN+ IN- IRI
};

// The table is built on the first call and then shared, so no code is looked up while the
// program's static objects are still being set up.
const PvTacs& PvTacCodes() {
    static const PvTacs tacs = [] {
        PvTacs t{};
        t.BUY = TacFromCode("BUY");
        t.BYD = TacFromCode("BYD");
        t.DLV = TacFromCode("DLV");
        t.MMO = TacFromCode("MMO");
        t.DFC = TacFromCode("DFC");
        t.WFC = TacFromCode("WFC");
        t.CurrencyTrades = TacSetOf({"BUY", "SLL", "BYC", "SLS", "BOP", "SOP", "MAT"});
        t.CapitalReturns = TacSetOf({"ROC", "RCR", "RCW", "RCS"});
        t.PrincipalMoves = TacSetOf({"RCV", "DLV", "IN+", "IN-", "IRI"});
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
    // A row set selected without the price factor column reads as 1, so products with quantity and
    // price still work on narrow selects.
    const double factor = rec.TFindField(ptrf::PriceFactor) ? rec.TFldValue(ptrf::PriceFactor).AsDouble() : 1.0;
    return factor > 0.0 ? factor : 1.0;
}

}  // namespace

Variant TPTRrec::GetSLFValue(int SLFfldId, const Variant& Default) {
    return TransSLFValue(FsvOpsOf(*this), TFldValue(ptrf::Symbol).AsString(), SLFfldId, Default);
}

Variant TPTRrec::GetADTValue(int ADTfldId, const Variant& Default) {
    return TransADTValue(FsvOpsOf(*this), Trim(TFldValue(ptrf::ClientAccountNumber).AsString()), ADTfldId, Default);
}

// The empty-text defaults stand in for a missing security or account currency, so the test runs on
// trimmed strings in every case.
bool TPTRrec::IsCashSymbolOfAccount() {
    return IsCashSymbol(Trim(TFldValue(ptrf::Symbol).AsString()), Trim(GetSLFValue(slff::Currency, Variant("")).AsString()),
                        Trim(GetADTValue(adtf::BaseCurrency, Variant("")).AsString()));
}

// Without the control-bits column the row counts as no option, so callers may ask on a row set
// that did not select it.
TOptionsType TPTRrec::GetOptionType() {
    if (!TFindField(ptrf::ProgCtrlBits)) return opt_NotOption;
    return OptionTypeOfCtrlBits(static_cast<std::uint32_t>(TFldValue(ptrf::ProgCtrlBits).AsInteger()));
}

// ---- signs and lots

int GetTacAmtSignFactor(TacNum Tac, Currency Amount) {
    // Both tests are strict, so a zero amount gives 1. A cash-in code with -250 gives -1, and
    // multiplying by it restores 250.
    if (IsTacCashIn(Tac) && Amount < Currency()) return -1;
    if (IsTacCashOut(Tac) && Amount > Currency()) return -1;
    return 1;
}

void TPTRrec::ResetQtyAndAmtSignsForTac() {
    // An edit of an empty set would insert a row.
    if (!IsOnRecord()) return;
    SetTransSignsForTac(*this, PtrTransColumns());
    fsPostReEdit();
}

// The lot column holds a default method as its negative: account method 3 writes lot -3. Method -1
// leaves the lot alone. Method 0 writes 0 first and then defers to the security, whose method 2 or
// -2 both end as lot -2. If the security is not found or its method is -1, the 0 stays.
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
    // The stored figure comes back unchanged when it is not flagged as local, when the rate is at
    // or below kPvMinRate, or when neither foreign bit is set. A missing rate column reads as 0
    // and so falls under the second case.
    if (!TFindField(ptrf::AuxAmountLocal) || !TFldValue(ptrf::AuxAmountLocal).AsBoolean()) return aux;
    const double rate = TFindField(ptrf::AuxXRate) ? TFldValue(ptrf::AuxXRate).AsDouble() : 0.0;
    if (rate <= kPvMinRate || !PvForeign(*this)) return aux;
    return Currency::FromDouble(aux.ToDouble() / rate);
}

// The lot is read from the current row; the LotNum argument is ignored. The two flags narrow the
// match to openings with the row's own account id and cash/margin value. Without a match the
// result and OpenAuxAmt are both 0.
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
    // Names each column read from the openings below; a further read there needs its column added
    // here.
    constexpr std::string_view select = "PTR_Sequence,PTR_Date,PTR_AcctID,PTR_CashMargin,PTR_AuxDate,PTR_AuxBase";
    std::unique_ptr<TADOrec> openings;
    // A lot of 0 or more is searched by number. A negative lot names no numbered lot, so the
    // opening is sought by the row's aux date, if that column is selected.
    if (lot >= 0) {
        openings = ops.GetPTRrecsForLotNum(acct, symbol, opens, Variant(lot), 0, TFldValue(ptrf::Date).AsDate(),
                                           select, seq);
    } else if (TFindField(ptrf::AuxDate)) {
        openings = ops.GetPTRrecsForAuxDate(acct, symbol, opens, TFldValue(ptrf::AuxDate).AsDate(), select, seq);
    }
    if (openings && openings->IsOnRecord()) {
        const std::string acctId = AcctIdActive ? TFldValue(ptrf::AcctID).AsString() : std::string();
        const std::string cashMargin = CashMarginActive ? TFldValue(ptrf::CashMargin).AsString() : std::string();
        // Walks backwards, so the last matching opening wins when several share the lot or aux
        // date.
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
    // A security without a currency column value is taken to be the currency itself, so its symbol
    // is compared instead.
    if (currency.empty()) currency = Trim(TFldValue(ptrf::Symbol).AsString());
    if (!SameText(currency, Trim(FornCashSymbol))) return Currency();
    return TFldValue(ptrf::LocalAmt).AsCurrency();
}

// ---- single values for the valuation and tax code

Currency TPTRrec::GetBondPrincipChange(bool IsVarDebtSecurity, double MatPrice) {
    if (!IsVarDebtSecurity) return Currency();
    Currency aux = TFldValue(ptrf::AuxBase).AsCurrency();
    const bool auxLocal = TFindField(ptrf::AuxAmountLocal) && TFldValue(ptrf::AuxAmountLocal).AsBoolean();
    // Brings a base-currency aux amount to local before any rule uses it: 1100 at a rate of 1.1
    // becomes 1000. A rate of 0 leaves it as stored.
    if (const double rate = TFldValue(ptrf::XRate).AsDouble(); !auxLocal && rate > 0.0)
        aux = Currency::FromDouble(aux.ToDouble() / rate);
    const TacNum tac = TacVal(ptrf::TAC);
    const PvTacs& t = PvTacCodes();
    if (tac == t.BUY || tac == t.BYD || IsTacClosesLot(tac)) {
        // An aux amount under 0.001 counts as not given, and the principal follows from the units.
        // A quantity of -5, factor 10 and maturity price 100 give -5000, so the sign comes from
        // the quantity.
        if (std::fabs(aux.ToDouble()) >= 0.001) return aux;
        return Currency::FromDouble(TFldValue(ptrf::Quantity).AsDouble() * PvPriceFactor(*this) * MatPrice);
    }
    // Without an aux amount the cash received is principal paid back, so 200 received gives -200.
    if (t.CapitalReturns.Has(tac)) return aux.IsZero() ? -TFldValue(ptrf::LocalAmt).AsCurrency() : aux;
    if (t.PrincipalMoves.Has(tac)) return aux;
    return Currency();
}

// Returns the relieved cost in base currency and sets LocCost to the local one. The sources are
// tried in order: the quantity itself for the account's own cash, then the row's aux amount, then
// the tax lots through the engine. RevFactor scales the result in each of them.
Currency TPTRrec::GetCloseTrCostRelief(Currency& LocCost, double RevFactor) {
    LocCost = Currency();
    const bool foreign = PvForeign(*this);
    if (!foreign && IsCashSymbolOfAccount()) {
        const std::string symbol = Trim(TFldValue(ptrf::Symbol).AsString());
        if (cDebugLevel > 0) DebugTrace("  GetCloseTrCostRelief " + symbol);
        // The account's own cash costs 1 per unit, so base and local cost are the same.
        const Currency cost = Currency::FromDouble(TFldValue(ptrf::Quantity).AsDouble() * RevFactor);
        LocCost = cost;
        return cost;
    }
    const Currency aux = TFldValue(ptrf::AuxBase).AsCurrency();
    // Either bit makes the aux amount binding even at zero; otherwise a zero means no cost was
    // entered and the lots are consulted.
    if (!aux.IsZero() || GetCtrlBit(kPvBitOwnAuxBasis) || GetCtrlBit(kPvBitForeignSecurity)) {
        // Aux 800 with RevFactor 1 gives -800. A stored -800 turns into 800, except for DLV, where
        // the absolute value keeps the result at -800 whichever sign was stored.
        const Currency base = TacVal(ptrf::TAC) == PvTacCodes().DLV ? -aux.Abs() * RevFactor : -aux * RevFactor;
        const double rate = TFldValue(ptrf::XRate).AsDouble();
        // At a rate of 1.25 a base cost of -800 becomes -640 local; with no usable rate the local
        // cost equals the base one.
        LocCost = rate > kPvMinRate ? Currency::FromDouble(base.ToDouble() / rate) : base;
        return base;
    }
    // The lots this row closes decide its cost.
    TFsvOps& ops = FsvOpsOf(*this);
    // Raising here keeps a missing engine from passing as a cost of zero.
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine)
        throw Exception("The cost relieved by the closing transaction of " + Trim(TFldValue(ptrf::Symbol).AsString()) +
                        " cannot be computed: the job has no valuation engine (no database callback is bound).");
    TCostCalcs& calcs = engine->GetCostCalcs();
    Currency netOpen, netLocal;
    {
        // Tax lots, not the reporting basis, whatever the shared calculator was last used for.
        const TCostCalcsModes modes(calcs, false, true);
        // Must run while the modes object is alive, hence the inner block. The results are negated
        // below to match the sign of the aux path.
        calcs.CalcTaxBasis(TFldValue(ptrf::Sequence).AsInt64(), netOpen, netLocal, nullptr, rt::PTR, true);
    }
    LocCost = -(netLocal * RevFactor);
    return -(netOpen * RevFactor);
}

// Accrued interest does not apply to futures contracts, so whatever their column holds is reported
// as zero.
Currency TPTRrec::GetNonOptionAccrued() {
    if (TFindField(ptrf::ProgCtrlBits) && GetOptionType() == opt_FutContract) return Currency();
    return TFldValue(ptrf::AccruedInt).AsCurrency();
}

// Buys and sells are priced from quantity, factor and trade price, without fees or accrued
// interest; other codes return the stored local amount. Two contracts at 1.50 with factor 100 give
// 300, and -300 under a cash-out code. A code in neither cash class keeps the sign of the product.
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
    // These three edits pass the order "QPA" to RecalcTransRow, and any other column passes "APQ".
    const bool solveQuantityFirst =
        ChangedFldId == ptrf::TradeFees || ChangedFldId == ptrf::AccruedInt || ChangedFldId == ptrf::Amount;
    const bool noAmountCalc = TFindField(ptrf::NoAmtCalc) && TFldValue(ptrf::NoAmtCalc).AsBoolean();
    RecalcTransRow(*this, PtrTransColumns(), ChangedFldId, solveQuantityFirst ? "QPA" : "APQ", noAmountCalc,
                   IsCashSymbolOfAccount());

    if (TFindField(ptrf::Perturbed)) SeTFld(ptrf::Perturbed, Variant(Perturb));
    // The post comes before the engine is requested, so the engine works from the edited row, and
    // a caller that catches the exception below finds the edit already posted.
    FsPost();
    if (!OldADOrec) return;
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine)
        throw Exception("The edit of the " + Trim(TFldValue(ptrf::Symbol).AsString()) +
                        " transaction cannot be applied: the job has no valuation engine (no database callback is "
                        "bound).");
    engine->UpdateDBforComputedPTRchanges(OldADOrec, this, ukModify, false);
}

}  // namespace qv
