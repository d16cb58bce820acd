// The estimated tax of one transaction, blotter or fund-transaction row: the income and distribution
// rates by code, the basis, purchase date and gain of a closing trade, option exercises with the
// purchase of the underlying they feed, and the rules of tax-deferred accounts.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/fsv_CostCalcs.h"
#include "engine/fsv_PFXcalcs.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/QVUtils_period.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_ATXrec.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATBfields.h"
#include "schema/fsv_PFTfields.h"
#include "schema/fsv_PLSfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace pfx_tax {

// Control bits of transaction rows.
constexpr int kTaxCtrlManualEstTax = 8;
// The bit numbers count from 0, so this one is the mask 1 << 23 in the row's control bits.
constexpr int kTaxCtrlTaxesCurrent = 23;
// The option type is stored as a number, not as a flag: its nibble starts at bit 25, so type 3 is
// written as 3 << 25.
constexpr int kTaxCtrlOptionType = 25;
// Tax bits.
constexpr std::uint8_t kTaxBitNoFedTax = 1 << 0;
constexpr std::uint8_t kTaxBitNoLocalTax = 1 << 1;
constexpr int kTaxBitFirstIncType = 2;  // income types 1..5 take bits 2..6
// This is the same bit that income type 5 takes through kTaxBitFirstIncType (2 + 5 - 1 = 6). A
// caller who sees it set can't tell whether the security is of that type or a tax of zero was
// typed in by hand.
constexpr std::uint8_t kTaxBitNoTax = 1 << 6;

constexpr int kSeqFld = 1;  // the sequence number, in every table that has one
// The holding period assumed for a long-term distribution whose row gives none.
constexpr int kDefaultLtHoldMonths = 12;

// The columns a row of each accepted record type is read by (0: the type has none).
struct TTaxRowCols {
    // FAcct and Symbol may be 0, and CalcTrTax then reads an empty string. The other four are read
    // without a check, so a newly accepted record type must have them.
    int Acct, FAcct, Symbol, Tac, Date, Amount;
};
constexpr TTaxRowCols kTaxPtrCols{ptrf::ClientAccountNumber, 0, ptrf::Symbol, ptrf::TAC, ptrf::Date, ptrf::Amount};
constexpr TTaxRowCols kTaxAtbCols{atbf::ClientAccountNumber, 0, atbf::Symbol, atbf::TAC, atbf::ExecDate, atbf::Amount};
constexpr TTaxRowCols kTaxPftCols{pftf::PortfolioId, pftf::FAccountNum, 0, pftf::TAC, pftf::Date, pftf::Amount};

// The numbers are record types: 12 transactions, 4 blotter rows, 17 fund transactions. Null for
// another type makes CalcTrTax return a zero tax with its default outputs.
const TTaxRowCols* TaxColsOf(std::uint8_t rectype) {
    switch (rectype) {
        case 12: return &kTaxPtrCols;
        case 4: return &kTaxAtbCols;
        case 17: return &kTaxPftCols;
        default: return nullptr;
    }
}

// The codes the computation treats by name.
struct TTaxTacs {
    TacSet NothingToTax;      // no tax of their own unless fees or accrued interest are paid
    TacSet AccruedInterest;   // taxed on the accrued interest paid, unrounded
    TacSet CapitalReturn;     // taxed on the aux basis
    TacSet Income;            // taxed on the amount
    TacSet IncomeLessBasis;   // income whose negative aux basis lowers the taxed amount
    TacSet GainDists;         // gain distributions
    TacSet LongTermDists;     // rated at their holding period
    TacSet Closes;            // the closing-trade computation
    TacSet FeeSales;          // share sales paying fees: taxed on the amount
    TacSet AccruedSales;      // sales taxed on the accrued interest
    TacSet NegatedProceeds;   // deliveries and share sales paying fees or taxes
    TacSet WithheldNotTaxed;  // the tax withheld is the tax itself
    TacNum TDG, XOP, BUY, BYD;
};

// The sets are built once, on the first call, and shared afterwards. Taxable tests them in a fixed
// order and takes the first that holds the code, so a code added to two of its sets follows the
// earlier branch.
const TTaxTacs& TaxTacs() {
    static const TTaxTacs t = [] {
        TTaxTacs s;
        // BUY, BYD, SLS and BRW are also in AccruedInterest. With no tax, fees or accrued interest
        // they end early in CalcTrTax; otherwise they go on and are taxed on the accrued interest.
        s.NothingToTax = TacSetFromCommaText("BUY,DPF,BYD,SLS,SP+,SP-,BRW,FDW,FDR");
        s.AccruedInterest = TacSetFromCommaText("BUY,BYD,SLS,BRW,BOP,BFC");
        s.CapitalReturn = TacSetFromCommaText("ROC,RCR,RCW");
        s.Income = TacSetFromCommaText(
            "IN+,IN-,IRI,IOB,INW,DV+,DV-,DRI,DVW,PIN,ACR,AMT,DST,DSR,DSW,DPR,RNT,EXP,NQD,NCI,NQR,NQW,RCD");
        // IN- and DV- are left out on purpose of the calculation: a negative basis on them does
        // not lower the taxed amount, so IN- of 100 with a basis of -20 is taxed on 100, IN+ on
        // 80.
        s.IncomeLessBasis = TacSetFromCommaText("IN+,IRI,INW,DV+,DRI,DVW,DST,DSR,DSW,RCD");
        s.GainDists = TacSetFromCommaText("CGD,CGR,CGW,SGD,SGR,SGW,CLD,SLD");
        s.LongTermDists = TacSetFromCommaText("CGD,CGR,CGW,CLD");
        // FeeSales and AccruedSales split these codes between them except DLV and TXS, which are
        // in neither and so start from a tax of zero before the gain is added.
        s.Closes = TacSetFromCommaText("SLL,DLV,BYC,SLW,RPY,FES,TXS,CIL,MFS,LQD,OFS,SOP,MIS,PCS,XPS,SFC,AFS,MAT");
        s.FeeSales = TacSetFromCommaText("FES,MFS,OFS,MIS,PCS,XPS,AFS");
        s.AccruedSales = TacSetFromCommaText("SLL,BYC,SLW,RPY,CIL,LQD,SOP,SFC,MAT");
        // These are the FeeSales codes plus DLV and TXS. A new fee-paying sale code therefore has
        // to be entered in Closes, FeeSales and here, or its proceeds get the wrong sign or its
        // fee no tax.
        s.NegatedProceeds = TacSetFromCommaText("DLV,FES,TXS,MFS,OFS,MIS,PCS,XPS,AFS");
        s.WithheldNotTaxed = TacSetFromCommaText("TXW,TXS,TXD");
        s.TDG = TacFromCode("TDG");
        s.XOP = TacFromCode("XOP");
        s.BUY = TacFromCode("BUY");
        s.BYD = TacFromCode("BYD");
        return s;
    }();
    return t;
}

// A security attribute, its default also for a Null column.
Variant TaxSlfValue(TPFXcalcs& engine, const std::string& symbol, int fld, const Variant& def) {
    // The default is applied a second time because a stored Null would otherwise reach the
    // conversions. For the tax factors this matters: a missing factor must count as 1.0, since 0
    // means exempt.
    const Variant v = engine.GetSLFValue(symbol, fld, def);
    return v.IsEmptyOrNull() ? def : v;
}

// A stored number outside the enumeration falls back to the default type instead of being cast to
// a value that no branch knows.
TIncomeTypes TaxIncomeType(int value) {
    return value >= 0 && value <= static_cast<int>(TIncomeTypes::inctype_AmortDebt) ? static_cast<TIncomeTypes>(value)
                                                                                     : TIncomeTypes::inctype_TacDefault;
}

TOptionsType TaxOptionType(int value) {
    return value >= 0 && value <= opt_NESOption ? static_cast<TOptionsType>(value) : opt_NotOption;
}

// Whether a row of a set vouched for as saved still is: unchanged, not under edit, every column there.
bool IsRowAsSaved(TADOrec& row) {
    // Both tests are needed: a row under edit and a row posted to its set but not yet saved each
    // differ from what is stored, and CalcTrTax must then read the stored row.
    if (row.State() != dsBrowse || row.UpdateStatus() != usUnmodified) return false;
    const auto fields = FieldDefTableForRecType(row.Rectype);
    // Field numbers start at 1 while the table is indexed from 0, hence the + 1. Table entries
    // without a name stand for no column and are skipped.
    for (std::size_t at = 0; at < fields.size(); ++at)
        if (!fields[at].FieldIdStr.empty() && !row.TFindField(static_cast<int>(at) + 1)) return false;
    return true;
}

// Edits the caller's row; an edit this opened is posted, one the caller holds open stays open.
template <class F>
void TaxEditRow(TADOrec& row, F&& edit) {
    // The state has to be taken before the edit runs, because afterwards it no longer tells who
    // opened the edit.
    const bool browsing = row.State() == dsBrowse;
    edit();
    if (browsing) row.FsPost();
}

// What the computation reads of the security, with the account's own local factor.
struct TTaxSecurity {
    std::string Currency, SecType;
    double FedFactor = 1.0, LocFactor = 1.0;
    TIncomeTypes IncType = TIncomeTypes::inctype_TacDefault;
    TOptionsType OptionType = opt_NotOption;

    // The bits describe the security and are independent of one another: a local factor of 0 with
    // income type 2 gives bit 1 and bit 3 (2 + 2 - 1), together 10. Types outside 1..5 add no bit.
    std::uint8_t Bits() const {
        std::uint8_t bits = 0;
        if (FedFactor == 0) bits |= kTaxBitNoFedTax;
        if (LocFactor == 0) bits |= kTaxBitNoLocalTax;
        const int inc = static_cast<int>(IncType);
        if (inc >= 1 && inc <= 5) bits |= static_cast<std::uint8_t>(1 << (kTaxBitFirstIncType + inc - 1));
        return bits;
    }
};

TTaxSecurity TaxSecurityOf(TEnginePFXcalcs& engine, const std::string& acct, const std::string& symbol,
                           const TAcctStuff& stuff) {
    TTaxSecurity s;
    s.Currency = Trim(TaxSlfValue(engine, symbol, slff::Currency, Variant("")).AsString());
    // In an account with foreign cash accounting, cash is held in the account's own currency,
    // whatever the security row of (CASH) says.
    if (stuff.FornCashAcctg && SameText(symbol, "(CASH)")) s.Currency = stuff.AcctCurrency;
    s.FedFactor = TaxSlfValue(engine, symbol, slff::FedTaxFactor, Variant(1.0)).AsDouble();
    s.LocFactor = TaxSlfValue(engine, symbol, slff::LocalTaxFactor, Variant(1.0)).AsDouble();
    s.IncType = TaxIncomeType(TaxSlfValue(engine, symbol, slff::IncomeType, Variant(0)).AsInteger());
    s.OptionType = TaxOptionType(TaxSlfValue(engine, symbol, slff::Optiontype, Variant(0)).AsInteger());
    s.SecType = Trim(TaxSlfValue(engine, symbol, slff::SecType, Variant("")).AsString());
    // A local row that leaves the factor empty keeps the security's.
    if (auto local = engine.FsvOps().GetPLSrec(acct, symbol, "", "*");
        local && local->IsOnRecord() && !local->TFldIsNullorBlank(plsf::LocalTaxFactor))
        s.LocFactor = local->TFldValue(plsf::LocalTaxFactor).AsDouble();
    return s;
}

// One computation: the row, its working transaction and what the steps share.
class TTrTaxWork {
public:
    TTrTaxWork(TEnginePFXcalcs& iEngine, TADOrec& iCallerRow, TTransRec& iTr)
        : Engine(iEngine), Ops(iEngine.FsvOps()), CallerRow(iCallerRow), Tr(iTr) {}

    TEnginePFXcalcs& Engine;
    TFsvOps& Ops;
    TADOrec& CallerRow;  // the row the caller holds: the option-exercise marks go there
    // The steps leave their results here: EstTaxes, AuxBase, AuxDate and AuxXrate, which CalcTrTax
    // hands back at the end. What the row held stays in those that no step sets.
    TTransRec& Tr;
    TAcctStuff Stuff;
    std::uint8_t RecType = 12;
    TTaxSecurity Sec;
    std::string Acct, Symbol;
    TacNum Tac = 0;
    TDateTime Date = 0;
    // Rated at a holding period of 0 months, with the security's own factors and income type.
    // Gains of closing trades use HoldRate instead, which passes factors of 1.0.
    double R = 0;  // the base rate
    Currency W;    // the withheld tax counted in the estimate
    // The caller's choice, used when BasisFromLots relieves the lots. The TDG branch of Taxable
    // does not look at it and suppresses the wash rule itself.
    bool AllowWashCalc = false;
    std::uint8_t AmtDecimals = 2;

    bool HasRates() const { return Engine.RelevATXrecs && !Engine.RelevATXrecs->IsEmpty(); }

    // Every look-up starts from the first row: a look-up that found nothing leaves the set at its end.
    double Rate(TDateTime d, std::string_view secType, TacNum tac, int hold, double fed, double loc,
                TIncomeTypes inc, bool deferred) const {
        // Without rate rows the rate is 0, so the tax comes out as zero and no error is raised.
        if (!HasRates()) return 0;
        TATXrec& rates = *Engine.RelevATXrecs;
        rates.FsFirst();
        return rates.GetEffectiveTaxRate(d, secType, tac, hold, fed, loc, inc, deferred);
    }
    // The gains rate of a holding period; 0 without tax-rate rows.
    double HoldRate(int months) const { return Rate(Date, Sec.SecType, Tac, months, 1.0, 1.0, Sec.IncType, false); }

    // Rounds to the decimals the user preferences give for amounts: with 2 decimals, 100.07 at 30
    // % is 30.021 and becomes 30.02.
    Currency Dec(double units) const { return Currency::FromDouble(RoundVariantTo(units, AmtDecimals)); }
    // Tells a zero typed in by hand from a tax not yet computed. It reads EstTaxes itself, so it
    // must be asked before a step changes that value.
    bool HandZero() const { return Tr.ManualEstTaxes && Tr.EstTaxes.IsZero(); }

    void SelectRates(TDateTime forDate);
    void Deferred(TADOrec& row, const TTaxRowCols& cols);
    void Taxable();
    void SetCostAndGains(bool IsDeferred);
    void ExerciseOption();

private:
    void BasisFromLots(bool IsDeferred, Currency Proceeds);
};

// Keeps the selected rate rows on the engine, so that consecutive transactions of the same class,
// representative and day share one selection. The filter for the account still has to run each
// time.
void TTrTaxWork::SelectRates(TDateTime forDate) {
    // The line breaks keep the parts apart: without them class AB with representative C and class
    // A with representative BC would share a key.
    const std::string key = Stuff.TaxRateClass + '\n' + Stuff.RepId + '\n' + std::to_string(DateOf(forDate));
    // The rows are those in force on the day they were selected for, so another day selects anew.
    if (!Engine.RelevATXrecs || Engine.RelevATXkey != key) {
        // Rows and key are dropped before the new selection, so that an exception on the way
        // cannot leave old rows behind under a key that still matches.
        Engine.RelevATXrecs.reset();
        Engine.RelevATXkey.clear();
        auto rows = Ops.GetATXrecsForRepId(Stuff.RepId, Stuff.TaxRateClass, forDate, "*");
        if (rows) {
            auto* atx = dynamic_cast<TATXrec*>(rows.get());
            if (!atx)
                throw Exception("The tax-rate rows of class " + Stuff.TaxRateClass +
                                " were not read as tax-rate records; the record classes must be installed first.");
            // Ownership moves from the generic pointer to the engine's typed one. It is released
            // only after the cast has succeeded; when the cast fails, the exception leaves the
            // rows with their first owner, which frees them.
            rows.release();
            Engine.RelevATXrecs.reset(atx);
            Engine.RelevATXkey = key;
        }
    }
    // Runs after a reuse of the rows too, because the account is not part of the key.
    if (Engine.RelevATXrecs)
        Ops.FilterATXrecsForAcctAndDate(Engine.RelevATXrecs.get(), Acct, Stuff.TaxRateClass, Stuff.RepId, forDate);
}

// Only cash withdrawals and closing trades are worked on here. For other codes EstTaxes stays as
// CalcTrTax left it: zero, or the amount typed in by hand.
void TTrTaxWork::Deferred(TADOrec& row, const TTaxRowCols& cols) {
    if (IsTacCashWithdrawal(Tac)) {
        double rd = 0;
        if (Engine.RelevATXrecs) {
            Ops.FilterATXrecsForAcctAndDate(Engine.RelevATXrecs.get(), Acct, Stuff.TaxRateClass, Stuff.RepId, Date);
            // The factors are 1.0 and the security type is empty, so an exemption of the security
            // does not lower the tax of a withdrawal.
            rd = Rate(Date, "", Tac, 0, 1.0, 1.0, Sec.IncType, true);
        }
        // Rates are fractions, so a value above 1.0 would tax more than the whole withdrawal; it
        // is treated as no rate.
        if (rd > 1.0) rd = 0;
        // An outgoing amount is negative and the tax must be positive: -1000 at 30 % gives -300,
        // which the next step turns into 300. The result replaces a tax typed in by hand.
        double tax = rd * (row.TFldValue(cols.Amount).AsCurrency() + W).ToDouble();
        if (IsTacCashOut(Tac)) tax = -tax;
        Tr.EstTaxes = Dec(tax);
        Tr.AuxBase = Currency();
    } else if (IsTacClosesLot(Tac)) {
        // The flag keeps the gain untaxed, while basis, purchase date and exchange rate are still
        // worked out for the caller.
        SetCostAndGains(true);
    }
}

// Picks the computation by code from the first matching set. A code found in none of them, such as
// TXW, changes nothing. Each branch decides for itself whether a tax typed in by hand stands.
void TTrTaxWork::Taxable() {
    const TTaxTacs& t = TaxTacs();
    if (t.AccruedInterest.Has(Tac)) {
        // Replaces a typed-in tax and skips Dec: 12.3456 of accrued interest at 30 % gives 3.7037,
        // with the four decimals of a currency value.
        Tr.EstTaxes = Currency::FromDouble(R * Tr.AccruedInt.ToDouble());
    } else if (t.CapitalReturn.Has(Tac)) {
        // The amount plays no part: 500 returned with a basis of 200 is taxed on 200, giving 60 at
        // 30 %. With a zero basis EstTaxes keeps its value.
        if (!Tr.AuxBase.IsZero()) Tr.EstTaxes = Dec(R * Tr.AuxBase.ToDouble());
    } else if (t.Income.Has(Tac)) {
        if (Tr.ManualEstTaxes) return;
        // A positive basis is ignored and a negative one lowers the income: 100 with a basis of
        // -20 leaves 80, taxed at 24 when the rate is 30 %.
        const Currency a = t.IncomeLessBasis.Has(Tac) && Tr.AuxBase <= Currency() ? Tr.AuxBase : Currency();
        // The withheld tax is income too, so it is added before the rate is applied: 100 received
        // and 10 withheld give 33 at 30 %.
        Tr.EstTaxes = Dec((Tr.Amount + a + W).ToDouble() * R);
    } else if (t.GainDists.Has(Tac)) {
        if (Tr.ManualEstTaxes) return;
        double rate = R;
        // R was looked up for 0 months and would rate these as short-term, so they are looked up
        // again with their own period, or 12 months when the row has none.
        if (t.LongTermDists.Has(Tac) && HasRates())
            rate = Rate(Date, Sec.SecType, Tac, Tr.HoldPeriod != 0 ? Tr.HoldPeriod : kDefaultLtHoldMonths,
                        Sec.FedFactor, Sec.LocFactor, Sec.IncType, false);
        Tr.EstTaxes = Dec((Tr.Amount + W).ToDouble() * rate);
    } else if (Tac == t.TDG) {
        // Unlike the branches above, the withheld tax is added after the rate is applied: an
        // amount of 1000 at 35 % with 100 withheld gives 450.
        if (!Tr.ManualEstTaxes) Tr.EstTaxes = Dec(R * Tr.Amount.ToDouble() + W.ToDouble());
        if (Tr.OrigSeqNum <= 0) return;
        TCostCalcs& calcs = Engine.GetCostCalcs();
        Currency net, loc;
        TDateTime from = 0;
        {
            // The guard holds the modes for this block, with the wash rule suppressed, and puts
            // the calculator's own back at its end. The calculator is shared by the engine, so the
            // modes must not outlast the relief.
            const TCostCalcsModes modes(calcs, calcs.IsRptCostBasis, calcs.AllowWashRec, true);
            from = calcs.CalcTaxBasis(Tr.OrigSeqNum, net, loc, nullptr, RecType, true);
        }
        Tr.AuxDate = from;
        Tr.AuxBase = net;
        // Base currency per unit of local currency: a basis of 1100 against 1000 in local currency
        // gives 1.1. A local basis near zero would make the division meaningless, so the rate is
        // then 1.0.
        Tr.AuxXrate = std::fabs(loc.ToDouble()) > 0.00001 ? std::fabs(net.ToDouble()) / std::fabs(loc.ToDouble()) : 1.0;
    } else if (t.Closes.Has(Tac)) {
        SetCostAndGains(false);
    } else if (Tac == t.XOP) {
        ExerciseOption();
    }
}

// Works in two parts: first what is taxed at the base rate (fees or accrued interest), then the
// gain, either from a basis already on the row or from the lots relieved. Without a sequence
// number to relieve by, nothing is changed.
void TTrTaxWork::SetCostAndGains(bool IsDeferred) {
    if (Tr.OrigSeqNum == 0) return;
    const TTaxTacs& t = TaxTacs();
    if (!IsDeferred && !Tr.ManualEstTaxes) {
        double tax = 0;
        if (t.FeeSales.Has(Tr.TAC)) tax = (W + Tr.Amount).ToDouble() * R;
        else if (t.AccruedSales.Has(Tr.TAC)) tax = R * Tr.AccruedInt.ToDouble();
        // This is the starting value to which BasisFromLots adds the tax of the gains. A sale of
        // 1510 with 10 of accrued interest starts at 3.50 when R is 35 %.
        Tr.EstTaxes = Dec(tax);
    }
    // Accrued interest has been taxed above and must not count again as gain, so 1510 with 10
    // accrued leaves proceeds of 1500. The withheld tax is added back because it is part of what
    // the sale brought.
    const Currency proceeds = (t.NegatedProceeds.Has(Tr.TAC) ? -Tr.Amount : Tr.Amount - Tr.AccruedInt) + W;

    if (Tr.ManualAuxBase || Tr.IsCustodianCost) {
        const Currency gain = proceeds - Tr.AuxBase;
        // The day of the sale itself does not count. A lot of 15 March 2023 sold on 15 March 2024
        // has been held 11 full months; sold a day later, 12.
        const double rate = HoldRate(MonthsBetweenDates(Tr.AuxDate, Date - 1));
        Tr.EstTaxes = IsDeferred || HandZero() ? Currency() : Currency::FromDouble(gain.ToDouble() * rate);
    } else if (Tr.Quantity != 0 && !Tr.Symbol.empty() &&
               !(RecType == 12 && Tr.IsCashOrMoneyFund && !Tr.IsForeignSecurity)) {
        // Domestic money funds in transaction rows don't get here: they keep the tax on the
        // accrued interest, and basis and date stay as the row had them.
        BasisFromLots(IsDeferred, proceeds);
    }
    Tr.EstTaxes = Dec(Tr.EstTaxes.ToDouble());
}

// Relieves the lots for this close and taxes the gain, at average cost as one sum and otherwise
// lot by lot. The tax is added to EstTaxes, except where one was typed in by hand.
void TTrTaxWork::BasisFromLots(bool IsDeferred, Currency Proceeds) {
    TCostCalcs& calcs = Engine.GetCostCalcs();
    if (cDebugLevel > 0) DebugTrace(" SetCostAndGains for " + Tr.Symbol);
    Currency baseAmt, loc;
    TDateTime purchDate = 0;
    {
        const TCostCalcsModes modes(calcs, calcs.IsRptCostBasis, AllowWashCalc, calcs.SuppressWashRule);
        purchDate = calcs.CalcTaxBasis(Tr.OrigSeqNum, baseAmt, loc, nullptr, RecType, true);
    }
    double auxXrate = 1.0;
    if (!loc.IsZero()) auxXrate = std::fabs(baseAmt.ToDouble()) / std::fabs(loc.ToDouble());
    // The next relief must rebuild the lots: this one was taken for one close only.
    if (auto* list = dynamic_cast<TOpenLotList*>(calcs.OpLotList.get())) list->ForceCB = true;
    Tr.AuxBase = baseAmt;
    Tr.AuxDate = purchDate;
    Tr.AuxXrate = auxXrate;

    // Read after CalcTaxBasis, which the loops below rely on for the lots of this close. The list
    // belongs to the calculator, so the pointer is not kept beyond this method.
    const TOpenLots* lots = calcs.OpLotList.get();
    // Fixed before EstTaxes is added to, since HandZero looks at that value.
    const bool noTax = IsDeferred || HandZero();
    if (Tr.Lot >= kLotBAverage && Tr.Lot <= kLotAverage) {
        double amort = 0, amortPerShare = 0;
        const Currency perShare =
            lots ? Currency::FromDouble(calcs.GetAverageCostPerShare(*lots, amort, amortPerShare)) : Currency();
        // The pool's cost per share times the shares sold: 150 shares at 20 cost 3000, and sold at
        // 40 they leave a gain of 3000.
        baseAmt = Currency::FromDouble(std::fabs(Tr.Quantity) * perShare.ToDouble());
        Currency gain = Proceeds - baseAmt;
        // For these two contract types the gain is taken against the relief's own basis, still in
        // Tr.AuxBase, and not against the pool's average. When the amount is local, that basis is
        // first divided by the exchange rate.
        if (Tr.OptionType == opt_CFDoption || Tr.OptionType == opt_FutContract)
            gain = Tr.AuxAmtLocal && Tr.AuxXrate > 0.000001
                       ? Tr.Amount - Currency::FromDouble(Tr.AuxBase.ToDouble() / Tr.AuxXrate)
                       : Tr.Amount - Tr.AuxBase;
        // The holding starts with the latest purchase still in the pool; the first lot never decides.
        for (int i = lots ? lots->Count() - 1 : 0; i >= 1; --i)
            if ((*lots)[i].LotQty != 0) {
                // When the later lots all have a quantity of zero, or there is just one lot, the
                // date the relief gave stays.
                Tr.AuxDate = (*lots)[i].Date;
                break;
            }
        const double rate = HoldRate(MonthsBetweenDates(Tr.AuxDate, Date - 1));
        const Currency tax = noTax ? Currency() : Dec(gain.ToDouble() * rate);
        if (!Tr.ManualEstTaxes) Tr.EstTaxes += tax;
        // Comes last because the contract types above still need the relief's basis in this field.
        Tr.AuxBase = baseAmt;
        return;
    }
    if (!lots) return;
    for (const auto& p : *lots) {
        const TOpenLot& lot = *p;
        // Entries without a date or a quantity have no holding period or share of the sale.
        if (!(lot.Date > 0) || lot.LotQty == 0) continue;
        // A sale has a negative quantity and its lots a positive one, so the minus makes the share
        // positive: a lot of 40 in a sale of -100 gets 0.4 of the proceeds.
        const double share = -(lot.LotQty / Tr.Quantity);
        const Currency gain = Currency::FromDouble(share * Proceeds.ToDouble() - lot.LotCost.ToDouble() * lot.CPIfactor);
        // Overwritten by each lot in turn, so a sale from several lots reports the date of the
        // last one used, although each is taxed by its own holding period.
        Tr.AuxDate = lot.Date;
        const double rate = HasRates() ? HoldRate(MonthsBetweenDates(lot.Date, Date - 1)) : R;
        const double tax = noTax ? 0 : gain.ToDouble() * rate;
        // Each lot's tax is rounded before it is added, so the total can differ by small units
        // from the rounded tax of the whole gain.
        if (!Tr.ManualEstTaxes) Tr.EstTaxes += Dec(tax);
    }
}

// Taxes the exercise by option type, then, for other options than the qualified ones, tries to
// move the option's cost into the purchase of the underlying. If that works, the exercise itself
// carries no tax.
void TTrTaxWork::ExerciseOption() {
    const TTaxTacs& t = TaxTacs();
    const TOptionsType opt = Tr.OptionType;
    double tax = 0;
    bool untaxed = false;
    if ((!Symbol.empty() && Symbol.back() == '^') || opt == opt_QESOption || opt == opt_NESOption) {
        TaxEditRow(CallerRow, [&] { CallerRow.SetProgCtrlNibble(kTaxCtrlOptionType, opt); });
        // Called for the purchase date and exchange rate; the tax and the basis it leaves are
        // replaced below.
        SetCostAndGains(false);
        if (opt == opt_NESOption) {
            tax = std::fabs(Tr.Amount.ToDouble()) *
                  Rate(Date, Sec.SecType, t.XOP, 0, 1.0, 1.0, TIncomeTypes::inctype_Ordinary, false);
        } else {
            Tr.ManualEstTaxes = true;
            untaxed = true;
        }
        // The basis handed back is the contract price of the security, 0 if it has none, in place
        // of the one the lots gave.
        Tr.AuxBase = Currency::FromDouble(
            TaxSlfValue(Engine, Symbol, slff::OptionContractPrice, Variant(0.0)).AsDouble());
    } else {
        // An ordinary option is taxed on the amount less its own cost: 500 less 200 at 30 % is 90.
        tax = (Tr.Amount - Tr.AuxBase).ToDouble() * R;
    }
    Tr.EstTaxes = Dec(tax);
    if (untaxed || RecType != 12 || opt == opt_NotOption) return;

    const std::string asset = Trim(Ops.GetSLFData(Symbol, slff::AssetSymbol).AsString());
    // An option that names no underlying, or names itself, has no purchase to adjust; the tax
    // computed above stands and the marks are left alone.
    if (asset.empty() || SameText(asset, Symbol)) return;
    TacSet purchases;
    purchases.Include(t.BUY);
    purchases.Include(t.BYD);
    // The time is dropped because closing rows carry a time of day. The range then covers the
    // exercise day; a purchase made on the day before does not count.
    const TDateTime day = DateOf(Date);
    auto buys = Ops.GetPTRRecsForDateRange(Acct, asset, purchases, day - 1, day, "*");
    // The purchase must be the only one, or it would be unclear which shares the option's cost
    // belongs to, and its own taxes must be marked current.
    if (buys && buys->RecordCount() == 1 && buys->IsOnRecord() && buys->GetCtrlBit(kTaxCtrlTaxesCurrent)) {
        // The shares bought cost what was paid for them plus what the option cost.
        const Currency basis = -buys->TFldValue(ptrf::Amount).AsCurrency() + Tr.AuxBase;
        if (!buys->SeTFld(ptrf::AuxBase, Variant(basis)))
            throw Exception("The cost of the " + asset + " shares bought by exercising " + Symbol + " on " +
                            FormatUserDate(day) + " could not be set (the job log has the reason).");
        // The purchase is saved before the exercise is marked, so a failure up to here leaves the
        // caller's row without the mark for a settled tax.
        buys->UpdateBatch(arAll);
        Tr.EstTaxes = Currency();
        Tr.ManualEstTaxes = true;
        TaxEditRow(CallerRow, [&] { CallerRow.SetCtrlBit(kTaxCtrlManualEstTax, true); });
    } else {
        // The tax stays as computed, but the row is marked as not current because no single
        // purchase could take over the option's cost.
        TaxEditRow(CallerRow, [&] { CallerRow.SetCtrlBit(kTaxCtrlTaxesCurrent, false); });
    }
}

}  // namespace pfx_tax

Currency TEnginePFXcalcs::CalcTrTax(TADOrec* ObjADOrec, TDateTime& PurchDate, Currency& BaseAmt, double& AuxXrate,
                                    std::uint8_t& TaxBits, bool AllowWashCalc, std::int64_t CloseSeqNum) {
    // The outputs get their neutral values first, so that each early return below leaves the
    // caller with a defined result.
    PurchDate = 0;
    BaseAmt = Currency();
    AuxXrate = 1.0;
    TaxBits = 0;
    if (cDebugLevel > 0) {
        DebugTrace(" Start CalcTrTax");
        if (!ObjADOrec) DebugTrace(" ObjADOrec=Nil");
    }
    if (!ObjADOrec || !ObjADOrec->IsOnRecord()) return Currency();
    const std::uint8_t rectype = ObjADOrec->Rectype;
    const pfx_tax::TTaxRowCols* cols = pfx_tax::TaxColsOf(rectype);
    if (!cols) return Currency();

    // A stored row is read again whole: the caller's set may hold only some columns. A pass that
    // vouches for its rows being as saved is spared that for a row it has not changed.
    std::unique_ptr<TADOrec> fresh;
    TADOrec* row = ObjADOrec;
    // The caller's number serves only for a row without a sequence number of its own; a row that
    // has one uses that.
    std::int64_t seq = CloseSeqNum;
    if (ObjADOrec->TFindField(pfx_tax::kSeqFld) && !ObjADOrec->TFld(pfx_tax::kSeqFld).IsNull()) {
        seq = ObjADOrec->TFld(pfx_tax::kSeqFld).AsLargeInt();
        if (seq < 0) return Currency();
        if (!TaxRowsAsSaved() || !pfx_tax::IsRowAsSaved(*ObjADOrec)) {
            fresh = FsvOps_.GetADOrecWithSeqNum(rectype, seq, "*");
            if (!fresh || !fresh->IsOnRecord()) return Currency();
            // From here the values come from the row read again, while ObjADOrec stays the one
            // that receives the marks of an option exercise.
            row = fresh.get();
        }
    }
    TADOrec& r = *row;

    const std::string acct = Trim(r.TFldValue(cols->Acct).AsString());
    const std::string facct = cols->FAcct ? Trim(r.TFldValue(cols->FAcct).AsString()) : std::string();
    const std::string symbol = cols->Symbol ? Trim(r.TFldValue(cols->Symbol).AsString()) : std::string();
    const std::string code = Trim(r.TFldValue(cols->Tac).AsString());
    const TacNum tac = TacFromCode(code);
    const TDateTime date = r.TFldValue(cols->Date).AsDate();
    if (rectype == 12 && cDebugLevel > 0)
        DebugTrace("  CalcTrTax " + acct + " " + FormatUserDate(date) + " " + symbol + " " + code);

    TAcctStuff stuff;
    GetAcctStuff(rectype, acct, facct, stuff);
    if (stuff.NoTaxComputations) return Currency();

    const pfx_tax::TTaxSecurity sec = pfx_tax::TaxSecurityOf(*this, acct, symbol, stuff);
    std::uint8_t bits = sec.Bits();

    TTransRec tr(rectype, sec.Currency, stuff.FornCashAcctg, sec.OptionType);
    tr.DSRecToTranRec(r, seq);
    // Has to come after the row is loaded and before EstTaxes is cleared below, or a computed zero
    // would pass for one typed in.
    if (tr.ManualEstTaxes && tr.EstTaxes.IsZero()) bits |= pfx_tax::kTaxBitNoTax;

    const pfx_tax::TTaxTacs& tacs = pfx_tax::TaxTacs();
    // A closing trade goes on even with an amount of zero, as shares that became worthless still
    // have a basis and a loss.
    if (tr.EstTaxes.IsZero() && ((tr.Amount.IsZero() && !IsTacClosesLot(tac)) || tacs.NothingToTax.Has(tac)) &&
        tr.Commission.IsZero() && tr.TradeFees.IsZero() && tr.AccruedInt.IsZero())
        return Currency();
    // Set only now: a row that ends at the test above reports no bits, even for an exempt
    // security.
    TaxBits = bits;

    pfx_tax::TTrTaxWork work(*this, *ObjADOrec, tr);
    work.Stuff = stuff;
    work.Sec = sec;
    work.RecType = rectype;
    work.Acct = acct;
    work.Symbol = symbol;
    work.Tac = tac;
    work.Date = date;
    work.AllowWashCalc = AllowWashCalc;
    work.AmtDecimals = FsvOps_.FSUserPrefs().AmountDecPlaces;

    work.SelectRates(date);
    work.R = work.Rate(date, sec.SecType, tac, 0, sec.FedFactor, sec.LocFactor, sec.IncType, false);
    // A typed-in tax stays as the starting value; whether it survives is decided in the branch for
    // the code. An old computed one must go, because the gains are added to this field.
    if (!tr.ManualEstTaxes) tr.EstTaxes = Currency();
    work.W = tacs.WithheldNotTaxed.Has(tac) ? Currency() : tr.GetNonLocalTaxWH();
    tr.TaxWHinEstTax = true;

    if (stuff.IsTaxDeferred)
        work.Deferred(r, *cols);
    else
        work.Taxable();

    BaseAmt = tr.AuxBase;
    PurchDate = tr.AuxDate;
    AuxXrate = tr.AuxXrate;
    if (cDebugLevel > 0) DebugTrace(" End CalcTrTax");
    return tr.EstTaxes;
}

}  // namespace qv
