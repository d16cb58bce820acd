/*
 * Re-signs and recalculates transaction rows of two record types through the same code: a
 * TTransColumns map gives the field ids of each type, so the row functions name no column of
 * either table. RecalcTransRow collects preferences, security values and the row's flags, and
 * leaves the arithmetic to RecalcTransFieldValues, which gets the row's fields by pointer. Both
 * row functions put the record into edit and do not post, so that is up to the caller. The
 * remaining functions look up security, account, price and rate values through the operations
 * object.
 */
#include "records/fsv_TransRows.h"

#include <cmath>
#include <string>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_calcs.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr int kTrMaxDecimals = 15;
// A rate dated further than this from the trade is not the trade's rate.
constexpr double kTrMaxRateDays = 4;

// An id of 0 or a column left out of the record set gives a null pointer, so the caller need not
// know which columns were selected.
Field* TrField(TADOrec& rec, int fld) { return fld > 0 && rec.TFindField(fld) ? &rec.TFld(fld) : nullptr; }
// A flag column that is unmapped or not in the set counts as false.
bool TrFlag(TADOrec& rec, int fld) { return fld > 0 && rec.TFindField(fld) && rec.TFldValue(fld).AsBoolean(); }

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// A new member of TTransColumns has to be filled in here and in AtbTransColumns alike.
const TTransColumns& PtrTransColumns() {
    static const TTransColumns c = [] {
        TTransColumns t;
        t.RecType = rt::PTR;
        t.Account = ptrf::ClientAccountNumber;
        t.Date = ptrf::Date;
        t.Symbol = ptrf::Symbol;
        t.TAC = ptrf::TAC;
        t.Lot = ptrf::Lot;
        t.Description = ptrf::Description;
        t.ProgCtrlBits = ptrf::ProgCtrlBits;
        t.TransCurrency = ptrf::TransCurrency;
        t.Quantity = ptrf::Quantity;
        t.Price = ptrf::TradePrc;
        t.PriceFactor = ptrf::PriceFactor;
        t.Commission = ptrf::Commission;
        t.TradeFees = ptrf::TradeFees;
        t.AccruedInt = ptrf::AccruedInt;
        t.LocalAmt = ptrf::LocalAmt;
        t.TaxWithheld = ptrf::TaxWithheld;
        t.XRate = ptrf::XRate;
        t.Amount = ptrf::Amount;
        // The common name hides a difference: this type keeps the auxiliary amount in AuxBase, the
        // other in AuxAmount.
        t.AuxAmount = ptrf::AuxBase;
        t.CommissionLocal = ptrf::CommissionLocal;
        t.FeesLocal = ptrf::TradeFeesLocal;
        t.InterestLocal = ptrf::AccruedIntLocal;
        t.TaxLocal = ptrf::TaxWithheldLocal;
        t.AuxLocal = ptrf::AuxAmountLocal;
        return t;
    }();
    return c;
}

const TTransColumns& AtbTransColumns() {
    static const TTransColumns c = [] {
        TTransColumns t;
        t.RecType = rt::ATB;
        t.Account = atbf::ClientAccountNumber;
        t.Date = atbf::ExecDate;
        t.Symbol = atbf::Symbol;
        t.TAC = atbf::TAC;
        t.Lot = atbf::Lot;
        t.Description = atbf::Description;
        t.ProgCtrlBits = atbf::ProgCtrlBits;
        t.TransCurrency = atbf::TransCurrency;
        t.Quantity = atbf::Quantity;
        t.Price = atbf::Price;
        t.PriceFactor = atbf::PriceFactor;
        t.Commission = atbf::Commis;
        t.TradeFees = atbf::TradeFees;
        t.AccruedInt = atbf::AccruedInt;
        t.LocalAmt = atbf::LocalAmt;
        t.TaxWithheld = atbf::TaxWithheld;
        t.XRate = atbf::XRate;
        t.Amount = atbf::Amount;
        t.AuxAmount = atbf::AuxAmount;
        t.CommissionLocal = atbf::CommisLocal;
        t.FeesLocal = atbf::OtherFeesLocal;
        t.InterestLocal = atbf::AccruedIntLocal;
        t.TaxLocal = atbf::TaxWithheldLocal;
        t.AuxLocal = atbf::AuxAmountLocal;
        return t;
    }();
    return c;
}

// Signs follow the transaction code and not the values entered. A code that moves neither cash nor
// shares leaves the signs as they are.
void SetTransSignsForTac(TADOrec& rec, const TTransColumns& c) {
    rec.FsEdit();
    const TacNum tac = rec.TacVal(c.TAC);
    // A zero amount skips the local amount as well, whatever that holds.
    if (const Currency amount = rec.TFldValue(c.Amount).AsCurrency(); !amount.IsZero()) {
        const bool out = IsTacCashOut(tac);
        if (out || IsTacCashIn(tac)) {
            // The absolute value is taken first, so a second run changes nothing: with cash out,
            // 100 and -100 both become -100.
            const auto withSign = [out](Currency v) { return out ? -v.Abs() : v.Abs(); };
            rec.SeTFld(c.Amount, Variant(withSign(amount)));
            if (rec.TFindField(c.LocalAmt))
                rec.SeTFld(c.LocalAmt, Variant(withSign(rec.TFldValue(c.LocalAmt).AsCurrency())));
        }
    }
    if (const double qty = rec.TFldValue(c.Quantity).AsDouble(); qty != 0.0) {
        const bool out = IsTacSharesOut(tac);
        if (out || IsTacSharesIn(tac)) {
            // Accrued interest runs against the shares: paid on the way in, received on the way out.
            rec.SeTFld(c.Quantity, Variant(out ? -std::fabs(qty) : std::fabs(qty)));
            if (rec.TFindField(c.AccruedInt)) {
                // With shares coming in, 12.30 and -12.30 both end as -12.30. A zero quantity
                // never gets here and leaves the interest alone.
                const Currency accrued = rec.TFldValue(c.AccruedInt).AsCurrency().Abs();
                rec.SeTFld(c.AccruedInt, Variant(out ? accrued : -accrued));
            }
        }
    }
}

void RecalcTransRow(TADOrec& rec, const TTransColumns& c, int ChangedFldId, std::string_view Order,
                    bool NoAmountCalc, bool IsCash) {
    rec.FsEdit();
    TFsvOps& ops = FsvOpsOf(rec);
    const TFSUserPrefs& prefs = ops.FSUserPrefs();
    const std::int64_t bits = rec.TFindField(c.ProgCtrlBits) ? rec.TFldValue(c.ProgCtrlBits).AsInt64() : 0;
    const TOptionsType option = OptionTypeOfCtrlBits(bits);

    TTransCalcParams p;
    p.Tac = rec.TacVal(c.TAC);
    p.Symbol = Trim(rec.TFldValue(c.Symbol).AsString());
    p.OptionType = option;
    // The strike is looked up for options alone; for other securities and futures contracts it
    // keeps the default of the parameter struct.
    if (option != opt_NotOption && option != opt_FutContract)
        p.Strike = TransSLFValue(ops, p.Symbol, slff::OptionContractPrice, Variant(0.0)).AsDouble();
    p.PriceDecimals = prefs.PriceDecPlaces;
    p.AmountDecimals = prefs.AmountDecPlaces;
    const int qtyDecimals =
        TransSLFValue(ops, p.Symbol, slff::MinShrDcml, Variant(static_cast<int>(prefs.QtyDecPlaces))).AsInteger();
    // The security's own decimals count from 0 to 15; 20 or -1 gives way to the user's preference.
    // The range is tested before the cast, which would turn -1 into 255.
    p.QtyDecimals = qtyDecimals >= 0 && qtyDecimals <= kTrMaxDecimals ? static_cast<std::uint8_t>(qtyDecimals)
                                                                      : prefs.QtyDecPlaces;
    // Needs the record type too, as field ids are numbered separately for each type.
    p.Edited = TransactionFieldCategory(c.RecType, ChangedFldId);
    p.Order = std::string(Order);
    p.NoAmountCalc = NoAmountCalc;
    p.IsCash = IsCash;
    p.Reversal = rec.TFindField(c.Lot) && rec.TFldValue(c.Lot).AsInteger() == kLotReversal;
    p.AuxLocal = TrFlag(rec, c.AuxLocal);
    p.TaxLocal = TrFlag(rec, c.TaxLocal);
    p.InterestLocal = TrFlag(rec, c.InterestLocal);
    p.FeesLocal = TrFlag(rec, c.FeesLocal);
    p.CommissionLocal = TrFlag(rec, c.CommissionLocal);
    p.CtrlBits = static_cast<std::int32_t>(bits);

    // These point into the record's current row, so results land there directly and not through
    // SeTFld. The record must stay on this row until the call is over.
    TTransCalcFields f;
    f.Quantity = TrField(rec, c.Quantity);
    f.Price = TrField(rec, c.Price);
    f.PriceFactor = TrField(rec, c.PriceFactor);
    f.Commission = TrField(rec, c.Commission);
    f.TradeFees = TrField(rec, c.TradeFees);
    f.AccruedInt = TrField(rec, c.AccruedInt);
    f.LocalAmount = TrField(rec, c.LocalAmt);
    f.TaxWithheld = TrField(rec, c.TaxWithheld);
    f.XRate = TrField(rec, c.XRate);
    f.Amount = TrField(rec, c.Amount);
    f.AuxAmount = TrField(rec, c.AuxAmount);
    RecalcTransFieldValues(p, f);
}

// Default is returned both without a calculation engine and for an empty or null value, so callers
// can convert the result at once: a missing strike becomes 0.0.
Variant TransSLFValue(TFsvOps& ops, std::string_view Symbol, int SLFfldId, const Variant& Default) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetSLFValue(Trim(Symbol), SLFfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

// Works like TransSLFValue, but passes the account on as given, without trimming.
Variant TransADTValue(TFsvOps& ops, std::string_view Acct, int ADTfldId, const Variant& Default) {
    TPFXcalcs* engine = ops.PFXcalcs();
    if (!engine) return Default;
    const Variant v = engine->GetADTValue(Acct, ADTfldId, Default);
    return v.IsEmptyOrNull() ? Default : v;
}

// Source, price date and intraday flag are dropped, so the caller cannot tell from the result how
// old the price is.
double TransMarketPrice(TFsvOps& ops, TDateTime Date, std::string_view Symbol, double OrigPrice,
                        std::string_view Custodian, TDnloadType& DnloadType) {
    std::string source;
    TDateTime when = 0;
    bool intraday = false;
    return ops.GetPHMktPrice(Date, Symbol, Variant(OrigPrice), true, source, when, DnloadType, intraday, 0, false,
                             Custodian);
}

// Rate is written on success alone, so on false the caller's value stands. Times are cut off
// before comparing: for a trade on 10 May, rates dated 6 to 14 May are accepted and one of 15 May
// is not.
bool TransRateNearTrade(TFsvOps& ops, std::string_view Acct, TDateTime Date, std::string_view Symbol,
                        double OrigRate, double& Rate) {
    TDateTime found = 0;
    const double r = ops.GetXrateForAcctDateAndSymbol(Acct, Date, Symbol, found, OrigRate);
    if (std::fabs(DateOf(found) - DateOf(Date)) > kTrMaxRateDays) return false;
    // A rate of 0 becomes 1, so the caller never receives zero as an accepted rate.
    Rate = r == 0.0 ? 1.0 : r;
    return true;
}

}  // namespace qv
