// What a transaction costs by its code, the short-side rule, cost-basis adjustments, the running
// position and cost, and the open lot's reset.
#include <cmath>

#include "finops/fsv_CostB.h"
#include "schema/fs_RecTypes.h"

namespace qv {

namespace {

// The codes and code groups the cost rules name.
struct CbCostTacs {
    TacNum SLL, RCV, ROP, DLV, DFC, IRI, RCR, CIL, ACL, ROC, RCW;
    TacSet Trades;         // net amount is the cost
    TacSet Income;         // cost only from a negative aux amount
    TacSet Reinvest;       // reinvestments
    TacSet AuxOnly;        // cost only from the aux amount
    TacSet AlwaysShort;    // the short side whatever the amounts
    TacSet NegatedAdjust;  // adjustments whose amount counts with the opposite sign
    TacSet IncomeAdjust;   // adjustments that give back the aux amount
};

// The table is built on the first call and shared by every later one, so the code lookups run
// once. C++ makes the initialisation of a local static thread-safe, and the table is const
// afterwards.
const CbCostTacs& CostTacs() {
    static const CbCostTacs t = [] {
        CbCostTacs c{};
        c.SLL = TacFromCode("SLL");
        c.RCV = TacFromCode("RCV");
        c.ROP = TacFromCode("ROP");
        c.DLV = TacFromCode("DLV");
        c.DFC = TacFromCode("DFC");
        c.IRI = TacFromCode("IRI");
        c.RCR = TacFromCode("RCR");
        c.CIL = TacFromCode("CIL");
        c.ACL = TacFromCode("ACL");
        c.ROC = TacFromCode("ROC");
        c.RCW = TacFromCode("RCW");
        c.Trades = TacSetFromCommaText("BUY,SLL,BYD,SLS,BRW,BOP,BFC,MAT");
        c.Income = TacSetFromCommaText("IN+,INW,DV+,DVW");
        c.Reinvest = TacSetFromCommaText("IRI,DRI,CGR,SGR,RCR,DSR,NQR");
        c.AuxOnly = TacSetFromCommaText("DST,EXP,OFE,CMX,SAX,NCI,RCD");
        c.AlwaysShort = TacSetFromCommaText("IN-,DV-,SP-");
        c.NegatedAdjust = TacSetFromCommaText("BUY,BYD,ROC,RCW,BOP,BFC,PIC");
        c.IncomeAdjust = TacSetFromCommaText("IN+,INW,DV+,DVW,DST,DSW,OIP,RCD");
        return c;
    }();
    return t;
}

// The round trip through Currency drops the digits Currency cannot hold, so a converted aux amount
// matches what would be stored.
double Round4(double v) { return Currency::FromDouble(v).ToDouble(); }

// The aux amount in base and in local currency; a zero aux rate counts as 1.
struct AuxAmounts {
    double Base = 0, Local = 0;
};
// AuxAmtLocal tells which currency AuxBase is in; the other side is converted. With AuxBase 100
// and a rate of 1.25, a local amount gives Base 125 and Local 100, a base amount gives Base 100
// and Local 80.
AuxAmounts AuxOf(Currency AuxBase, double AuxXrate, bool AuxAmtLocal) {
    const double rate = AuxXrate == 0 ? 1.0 : AuxXrate;
    const double aux = AuxBase.ToDouble();
    return AuxAmtLocal ? AuxAmounts{Round4(aux * rate), aux} : AuxAmounts{aux, Round4(aux / rate)};
}

}  // namespace

// The tests run from strongest to weakest and the first match decides. The foreign-currency test
// comes before ForcedShort, so a forced short has no effect on a foreign-currency row unless its
// code is RCV or DLV.
bool IsShortTransaction(std::uint8_t RecType, TacNum Tac, bool IsForeignCurrency, bool IsReversal, bool ForcedShort,
                        Currency Amount, double Quantity) {
    const CbCostTacs& t = CostTacs();
    if (RecType != rt::PTR) return false;
    if (IsForeignCurrency && Tac != t.RCV && Tac != t.DLV) return false;
    if (ForcedShort || IsTacShortOrBorrow(Tac)) return true;
    // The sign of the quantity decides for RCV and DLV: an RCV of -100 is short unless it is a
    // reversal, and a DLV of 100 is short.
    if (Tac == t.RCV) return Quantity < 0 && !IsReversal;
    if (Tac == t.DLV) return Quantity > 0;
    if (t.AlwaysShort.Has(Tac)) return true;
    if (Tac == t.ACL) return Amount < Currency();
    return false;
}

// The first code group that matches decides, so the order of the branches matters. LocCost is set
// on every path, either by done or by CalcCostAdjustment.
double CalcTranCost(const TTranCostArgs& a, Currency& LocCost) {
    const CbCostTacs& t = CostTacs();
    const TacNum tac = a.Tac;
    // A rate of zero or below becomes 1, which keeps the divisions by xrate below defined.
    const double xrate = a.Xrate > 0 ? a.Xrate : 1.0;
    const TDateTime date = DateOf(a.Date);
    // A futures contract may take the aux basis, but isOption is still true for it, so its accrued
    // interest counts as 0.
    const bool useAux = a.UseAuxBasis && (a.OptionType == opt_NotOption || a.OptionType == opt_FutContract);
    const bool isOption = a.OptionType != opt_NotOption;
    const double accrued = isOption ? 0.0 : a.AccruedInt.ToDouble();
    const double amount = a.Amount.ToDouble();
    // A missing local amount is derived from the base amount: 125 at a rate of 1.25 gives 100.
    const Currency localAmt =
        a.LocalAmt.IsZero() && !a.Amount.IsZero() ? Currency::FromDouble(amount / xrate) : a.LocalAmt;
    const double local = localAmt.ToDouble();
    const AuxAmounts aux = AuxOf(a.AuxBase, a.AuxXrate, a.AuxAmtLocal);

    double K = 0;
    // A custodian or hand-entered basis replaces the defaults.
    const auto auxOverride = [&](double k, double b) {
        // Sets K as a side effect and returns the base cost, so both currencies switch together. A
        // zero AuxBase replaces the default only when ManualAuxBase is set.
        K = k;
        if (a.AuxBase.IsZero() && !a.ManualAuxBase) return b;
        K = aux.Local;
        return aux.Base;
    };
    const auto done = [&](double B) {
        LocCost = Currency::FromDouble(K);
        return B;
    };

    // Returns without done, because CalcCostAdjustment has already written LocCost and done would
    // overwrite it with K, still 0 here.
    if (IsTacAdjustsCostBasis(tac)) {
        const Currency adj =
            CalcCostAdjustment(tac, a.AuxAmtLocal, LocCost, a.AuxXrate, localAmt, a.AuxBase, a.Amount, a.Quantity);
        return adj.ToDouble();
    }
    if (IsTacSplit(tac)) return done(0);

    if (t.Trades.Has(tac)) {
        if (tac == t.SLL && !a.IsShort) return done(0);
        // Amount is negative when cash goes out, so a purchase gets a positive cost. Amount -1000,
        // AccruedInt -10 in base and a rate of 1.25 give B = 990 and K = 800 - 8 = 792.
        double B = -amount;
        K = -local;
        if (a.AccruedIntLocal) {
            B += accrued * xrate;
            K += accrued;
        } else {
            B += accrued;
            K += accrued / xrate;
        }
        if (!a.TaxWithheld.IsZero()) {
            const double withheld = a.TaxWithheld.ToDouble();
            if (a.TaxWHLocal) {
                K -= withheld;
                B -= withheld * xrate;
            } else {
                K -= withheld / xrate;
                B -= withheld;
            }
        }
        // An aux basis replaces the whole result, including the accrued interest and withheld tax
        // worked in above.
        if (useAux) B = auxOverride(K, B);
        return done(B);
    }
    if (t.Income.Has(tac)) {
        if (a.AuxBase > Currency()) return done(0);
        K = aux.Local;
        return done(aux.Base);
    }
    if (t.Reinvest.Has(tac)) {
        // Only an IRI with a zero or negative aux amount adds it to the cost: Amount 50 and
        // AuxBase -20 give 30. The test before auxOverride keeps that negative amount from then
        // replacing the sum.
        const bool withAux = tac == t.IRI && a.AuxBase <= Currency();
        const AuxAmounts c = withAux ? aux : AuxAmounts{};
        double B = c.Base + amount;
        K = c.Local + local;
        if (useAux && (!withAux || a.AuxBase >= Currency())) B = auxOverride(K, B);
        return done(B);
    }
    if (tac == t.RCV || tac == t.ROP) {
        double B;
        // For an option whose AuxDate is on or after the transaction day, the aux amount is
        // ignored. The date was cut to the day above, so a time of day on the transaction does not
        // affect this.
        if (isOption && a.AuxDate >= date) {
            B = amount;
            K = local;
        } else {
            B = auxOverride(local, amount);
        }
        if (tac == t.ROP && isOption) B = 0;
        return done(B);
    }
    if (tac == t.DLV) return done(isOption ? 0 : auxOverride(0, 0));
    if (tac == t.DFC) {
        K = local;
        return done(amount);
    }
    if (t.AuxOnly.Has(tac)) return done(useAux ? auxOverride(0, 0) : 0);
    return done(0);
}

// Later steps build on or replace the earlier result, so their order matters: ROC, RCW and the
// income codes change A and K, while RCR and a DLV without quantity assign them afresh.
Currency CalcCostAdjustment(TacNum Tac, bool AuxAmtLocal, Currency& LocCost, double AuxXrate, Currency LocalAmt,
                            Currency AuxBase, Currency Amount, double Quantity) {
    const CbCostTacs& t = CostTacs();
    const double g = (LocalAmt.IsZero() ? Amount : LocalAmt).ToDouble();
    const double amount = Amount.ToDouble();
    const AuxAmounts aux = AuxOf(AuxBase, AuxXrate, AuxAmtLocal);

    double A = 0, K = 0;
    // A lot-opening code with zero quantity moves no shares, so its amount counts as a pure cost
    // adjustment.
    if (IsTacAdjustsCostBasis(Tac) || (Quantity == 0 && IsTacOpensLot(Tac))) {
        const double sign = t.NegatedAdjust.Has(Tac) ? -1.0 : 1.0;
        A = sign * amount;
        K = sign * g;
    }
    if (Tac == t.ROC || Tac == t.RCW) {
        A += aux.Base;
        K += aux.Local;
    }
    if (Tac == t.RCR) {
        A = -amount;
        K = -g;
    }
    if (t.IncomeAdjust.Has(Tac)) {
        A -= aux.Base;
        K -= aux.Local;
    }
    if (Tac == t.DLV && AuxBase < Currency() && Quantity == 0) {
        A = aux.Base;
        K = aux.Local;
    }
    if (Tac == t.CIL) A = -aux.Base;
    LocCost = Currency::FromDouble(K);
    return Currency::FromDouble(A);
}

// Shares and Cost are both updated in place, so trades must be applied in sequence. Quantity is
// signed, and a short position carries a negative cost.
void CumPositionSharesAndCost(Currency& Cost, double& Shares, double Quantity, double UnitCost) {
    constexpr double kNoShares = 0.001;
    constexpr double kTiny = 0.0000001;
    double& S = Shares;
    const double q = Quantity, p = UnitCost;
    // Clears a leftover below 0.001 shares together with its cost, so that rounding residue does
    // not carry into the next trade.
    if (std::fabs(S) < kNoShares) {
        S = 0;
        Cost = Currency();
    }
    const bool against = (q > 0 && S < 0) || (q < 0 && S > 0);
    if (against) {
        // Selling 150 at 10 from a position of 100 leaves -50 shares costing 10 * (-150 + 100) =
        // -500.
        if (std::fabs(q) > std::fabs(S)) {
            // The position reverses: what is left is the excess at the trade's unit cost.
            if (p > kTiny) Cost = Currency::FromDouble(p * (q + S));
        } else if (std::fabs(S) > kTiny) {
            // A reduction keeps the average cost and ignores the trade price: selling 40 of 100
            // shares costing 1000 leaves 600. Closing the position exactly leaves 0.
            Cost = Currency::FromDouble((1.0 - std::fabs(q) / std::fabs(S)) * Cost.ToDouble());
        }
    } else if (p > kTiny) {
        // Opens or adds on the same side. A unit cost of practically zero changes the shares but
        // leaves the cost alone.
        Cost = Currency::FromDouble(Cost.ToDouble() + q * p);
    }
    // Comes last because the tests and formulas above need the position before the trade.
    S += q;
}

// Assigning a fresh object takes the reset values from the member initialisers, so a new field
// needs no change here. OpenTrRec is only set to null; the transaction it pointed to is not owned
// and stays alive.
void TOpenLot::ClearRec() { *this = TOpenLot(); }

}  // namespace qv
