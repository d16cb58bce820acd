// The first post-import steps over the staged blotter: memo, tax-withheld, split and accrued-interest
// rows folded into the transaction they belong to, and income folded with the purchase or sale that
// settles it into one reinvestment row.
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "foundation/fs_Fins.h"
#include "import/io_BDimp.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ATBfields.h"

namespace qv {

namespace postconsol_detail {

constexpr std::string_view kConsolCashSymbol = "(CASH)";
constexpr int kConsolCashTransBit = 18;
constexpr double kConsolQtyEpsilon = 0.0001;

// The codes the two steps test, by number.
struct TPostConsolTacs {
    TacNum BUY = TacFromCode("BUY"), SLL = TacFromCode("SLL"), TXW = TacFromCode("TXW"), WDF = TacFromCode("WDF"),
           MMO = TacFromCode("MMO"), SPplus = TacFromCode("SP+"), INplus = TacFromCode("IN+"),
           INminus = TacFromCode("IN-");
    // Anchors that are already folded.
    TacSet Reinvested{TacFromCode("IRI"), TacFromCode("IOB"), TacFromCode("DRI"), TacFromCode("CGR"),
                      TacFromCode("SGR")};
    // Cash rows that pair with an anchor on another symbol when the anchor is on cash.
    TacSet CashSide{TacFromCode("DPF"), WDF, TacFromCode("FEE"), TacFromCode("OFE"), TacFromCode("MFE"),
                    TacFromCode("AFE")};

    bool IsTrade(TacNum tac) const { return tac == BUY || tac == SLL; }
    bool IsInterestPaid(TacNum tac) const { return tac == INplus || tac == INminus; }
};

const TPostConsolTacs& ConsolTacs() {
    static const TPostConsolTacs tacs;
    return tacs;
}

// The code a home record and the other record merge into. CashCode, when given, replaces NewCode
// for a home record on cash.
struct TReinvestMerge {
    std::string_view Home, Other, NewCode, CashCode;
};

constexpr std::array<TReinvestMerge, 13> kReinvestMerges{{
    {"BUY", "DPF", "BYD", ""},
    {"BUY", "IN+", "IRI", "IOB"},
    {"BUY", "DV+", "DRI", ""},
    {"BUY", "CGD", "CGR", ""},
    {"BUY", "SGD", "SGR", ""},
    {"BUY", "ROC", "RCR", ""},
    {"BUY", "NQD", "NQR", ""},
    {"SLL", "WDF", "SLW", ""},
    {"SLL", "MFE", "MFS", ""},
    {"SLL", "FEE", "FES", ""},
    {"SLL", "OFE", "OFS", ""},
    {"SLL", "AFE", "AFS", ""},
    {"SLL", "PCN", "PCS", ""},
}};

// Empty when the pair has no merged code.
std::string_view MergedCode(std::string_view Home, std::string_view Other, bool HomeOnCash) {
    for (const TReinvestMerge& m : kReinvestMerges)
        if (m.Home == Home && m.Other == Other) return HomeOnCash && !m.CashCode.empty() ? m.CashCode : m.NewCode;
    return {};
}

bool IsConsolCashOrNone(const SymbolStr& Symbol) { return Symbol.empty() || Symbol == kConsolCashSymbol; }

Currency AtbMoney(const TWrkRec& Recs, int Fld) { return Recs.TFldValue(Fld).AsCurrency(); }
double AtbNumber(const TWrkRec& Recs, int Fld) { return Recs.TFldValue(Fld).AsDouble(); }
void SetAtbMoney(TWrkRec& Recs, int Fld, const Currency& Value) { Recs.SetFld(Fld, Variant(Value), false); }
void AddAtbMoney(TWrkRec& Recs, int Fld, const Currency& Value) { SetAtbMoney(Recs, Fld, AtbMoney(Recs, Fld) + Value); }

void SetConsolLocalFromNet(TWrkRec& Recs) {
    const double rate = RepairedXRate(Recs);
    SetAtbMoney(Recs, atbf::LocalAmt, AtbMoney(Recs, atbf::Amount) / rate);
}

// The fields of a record that both steps compare.
struct TConsolRow {
    TDateTime Date = 0;
    AcctNumStr Acct;
    SymbolStr Symbol;
    TacNum Tac = kTacNone;
    Currency Amount;
    double Quantity = 0;
};

void ReadConsolRow(const TWrkRec& Recs, TConsolRow& r) {
    r.Date = Recs.TFldValue(atbf::ExecDate).AsDate();
    r.Acct = Recs.TFldValue(atbf::BrokerDealerAcctNo).AsString();
    r.Symbol = Recs.TFldValue(atbf::Symbol).AsString();
    r.Tac = static_cast<TacNum>(Recs.TacVal(atbf::TAC));
    r.Amount = AtbMoney(Recs, atbf::Amount);
    r.Quantity = AtbNumber(Recs, atbf::Quantity);
}

// A record as the folding of the tax-withheld, memo, split and accrued rows compares it.
struct TFoldRow : TConsolRow {
    Currency Accrued;
};

TFoldRow ReadFoldRow(const TWrkRec& Recs) {
    TFoldRow r;
    ReadConsolRow(Recs, r);
    r.Accrued = AtbMoney(Recs, atbf::AccruedInt);
    return r;
}

enum class TConsolScan : bool { GoesOn, Ends };

// The tax of a TXW row (its negative net amount) taken into the income row at the cursor.
void FoldTaxWithheld(TBDimp& Engine, TWrkRec& Recs, const Currency& TaxAmount) {
    AddAtbMoney(Recs, atbf::TaxWithheld, -TaxAmount);
    if (Engine.NET_TAXWHELD) AddAtbMoney(Recs, atbf::Amount, TaxAmount);
    SetConsolLocalFromNet(Recs);
    Engine.SetCashQtyFromLocalAmt(Recs);
}

// Anchor or candidate is a TXW row; the cursor stands on the candidate.
TConsolScan FoldTaxPair(TBDimp& Engine, TWrkRec& Recs, const TFoldRow& A, const TFoldRow& C) {
    const TPostConsolTacs& t = ConsolTacs();
    const SymbolStr& taxSymbol = C.Tac == t.TXW ? C.Symbol : A.Symbol;
    if (!(A.Symbol == C.Symbol || (!Engine.MATCH_TAXWH_SYMB && taxSymbol == kConsolCashSymbol)))
        return TConsolScan::GoesOn;
    // A cash withdrawal and tax on cash stay as booked.
    if ((A.Tac == t.WDF || C.Tac == t.WDF) && A.Symbol == kConsolCashSymbol && C.Symbol == kConsolCashSymbol)
        return TConsolScan::Ends;
    if (C.Tac == t.TXW && (IsTacIncome(A.Tac) || A.Tac == t.WDF) && A.Quantity == 0) {
        if (A.Amount >= C.Amount.Abs()) {
            Recs.Delete();
            Recs.GoToHomeBM();
            FoldTaxWithheld(Engine, Recs, C.Amount);
        }
        return TConsolScan::Ends;
    }
    if (A.Tac == t.TXW && IsTacIncome(C.Tac) && C.Quantity == 0) {
        if (A.Amount.Abs() > C.Amount) return TConsolScan::Ends;
        FoldTaxWithheld(Engine, Recs, A.Amount);
        Recs.GoToHomeBM();
        if (Recs.TacVal(atbf::TAC) == t.TXW) Recs.Delete();
        return TConsolScan::Ends;
    }
    return TConsolScan::GoesOn;
}

// A commission or fee memo of the anchor's trade; the cursor stands on the memo.
void FoldMemo(TWrkRec& Recs, const TFoldRow& Memo) {
    const std::string description = Recs.TFldValue(atbf::Description).AsString();
    int charge = 0;
    if (description.find("COMMIS") != std::string::npos) charge = atbf::Commis;
    else if (description.find("SEC FEE") != std::string::npos) charge = atbf::TradeFees;
    if (charge != 0) {
        Recs.Delete();
        Recs.GoToHomeBM();
        AddAtbMoney(Recs, charge, Memo.Amount.Abs());
        AddAtbMoney(Recs, atbf::Amount, -Memo.Amount.Abs());
    }
    SetConsolLocalFromNet(Recs);
}

// Deletes the anchor at the home position and puts the cursor on the candidate it paired with, whose
// bookmark the deletion moved down by one.
void DeleteAnchorForCandidate(TWrkRec& Recs) {
    const int candidate = Recs.GetBM();
    Recs.GoToHomeBM();
    const int home = Recs.GetBM();
    Recs.Delete();
    Recs.GoToBM(candidate > home ? candidate - 1 : candidate);
}

// The interest a trade's accrued-interest row carried, taken into the trade at the cursor.
void FoldAccrued(TWrkRec& Recs, const Currency& Accrued) {
    SetAtbMoney(Recs, atbf::AccruedInt, Accrued);
    AddAtbMoney(Recs, atbf::LocalAmt, Accrued);
    // An unset rate would zero the net amount.
    SetAtbMoney(Recs, atbf::Amount, AtbMoney(Recs, atbf::LocalAmt) * RepairedXRate(Recs));
}

// The first rule that holds for a candidate of the anchor's custodian account; the cursor stands on
// the candidate and is left where the rule leaves it.
TConsolScan FoldCandidate(TBDimp& Engine, TWrkRec& Recs, const TFoldRow& A, const TFoldRow& C) {
    const TPostConsolTacs& t = ConsolTacs();
    if (A.Tac == t.TXW || C.Tac == t.TXW) return FoldTaxPair(Engine, Recs, A, C);
    if (C.Symbol == A.Symbol && C.Tac == t.MMO) {
        FoldMemo(Recs, C);
        return TConsolScan::GoesOn;
    }
    if (A.Tac == t.SPplus && C.Tac == t.SPplus && A.Symbol == C.Symbol && SignsDiffer(A.Quantity, C.Quantity)) {
        // The anchor is gone: the scan cannot go on comparing with it.
        DeleteAnchorForCandidate(Recs);
        Recs.SetFld(atbf::Quantity, Variant(AtbNumber(Recs, atbf::Quantity) + A.Quantity), false);
        return TConsolScan::Ends;
    }
    if (Engine.CONSOL_ACCRUEDINT && A.Symbol == C.Symbol) {
        if (t.IsInterestPaid(C.Tac) && t.IsTrade(A.Tac) && !C.Accrued.IsZero() && C.Accrued == C.Amount) {
            Recs.Delete();
            Recs.GoToHomeBM();
            FoldAccrued(Recs, C.Accrued);
            return TConsolScan::GoesOn;
        }
        if (t.IsInterestPaid(A.Tac) && t.IsTrade(C.Tac) && !A.Accrued.IsZero() && A.Accrued == A.Amount) {
            DeleteAnchorForCandidate(Recs);
            FoldAccrued(Recs, A.Accrued);
            return TConsolScan::Ends;
        }
    }
    return TConsolScan::GoesOn;
}

// The anchor of a reinvestment scan.
struct TReinvestAnchor : TConsolRow {
    int BM = -1;
    TDateTime Day = 0;
    Currency TaxWithheld;
    std::string Description;
    int HoldPeriod = 0;
};

bool IsReinvestAnchorTac(TacNum tac) {
    if (ConsolTacs().Reinvested.Has(tac)) return false;
    return TradeTacSet().Has(tac) || IsTacLongTermGainDist(tac) || IsTacShortTermGainDist(tac) ||
           IsTacInterest(tac) || IsTacDividend(tac);
}

TReinvestAnchor ReadReinvestAnchor(const TWrkRec& Recs) {
    TReinvestAnchor a;
    ReadConsolRow(Recs, a);
    a.BM = Recs.GetBM();
    a.Day = std::floor(a.Date);
    a.TaxWithheld = AtbMoney(Recs, atbf::TaxWithheld);
    a.Description = Recs.TFldValue(atbf::Description).AsString();
    a.HoldPeriod = Recs.TFldValue(atbf::HoldPeriod).AsInteger();
    return a;
}

bool InReinvestScan(const TWrkRec& Recs, const TReinvestAnchor& A) {
    return std::floor(Recs.TFldValue(atbf::ExecDate).AsDate()) == A.Day &&
           AcctNumStr(Recs.TFldValue(atbf::BrokerDealerAcctNo).AsString()) == A.Acct;
}

}  // namespace postconsol_detail

void TBDimp::SetCashQtyFromLocalAmt(TWrkRec& Recs) const {
    using namespace postconsol_detail;
    if (!Recs.GetCtrlBit(kConsolCashTransBit)) return;
    const double quantity = AtbNumber(Recs, atbf::Quantity);
    if (std::fabs(quantity) <= kConsolQtyEpsilon) return;
    const double local = AtbMoney(Recs, atbf::LocalAmt).Abs().ToDouble();
    Recs.SetFld(atbf::Quantity, Variant(std::copysign(local, quantity)), false);
}

void TBDimp::ConsolidateTaxWHCommisAndFees() {
    using namespace postconsol_detail;
    Progress("ConsolidateTaxWHCommisAndFees, etc");
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    if (recs.Eof()) return;
    recs.SortRecsForFlds(ByteSet{atbf::RepID, atbf::BrokerDealerAcctNo, atbf::ExecDate, atbf::Symbol, atbf::AcctID});
    int anchors = 0;
    for (recs.First(); !recs.Eof(); recs.Next()) {
        if (++anchors % 50 == 0) Progress(std::to_string(anchors));
        recs.ResetHomeBM();
        const TFoldRow anchor = ReadFoldRow(recs);
        // Under one rep the sort keeps a custodian account's rows of a day together; scanning on
        // through the other accounts of a one-day file would make the walk quadratic.
        for (recs.Next(); !recs.Eof() && recs.TFldValue(atbf::ExecDate).AsDate() == anchor.Date; recs.Next()) {
            const TFoldRow candidate = ReadFoldRow(recs);
            if (!(candidate.Acct == anchor.Acct)) break;
            if (FoldCandidate(*this, recs, anchor, candidate) == TConsolScan::Ends) break;
        }
        // When the anchor was folded away, the record that took its place is not an anchor.
        recs.GoToHomeBM();
    }
}

bool TBDimp::ReinvestmentPairMatches(int CandTac, const std::string& AnchorSymbol, const std::string& CandSymbol,
                                     const Currency& CandAmount, const Currency& AnchorAmount, bool Amtrd,
                                     bool Dazl) const {
    using namespace postconsol_detail;
    const SymbolStr anchorSymbol(AnchorSymbol), candSymbol(CandSymbol);
    constexpr Currency kCancelled = Currency::FromRaw(10);        // 0.001
    constexpr Currency kCashSideCancelled = Currency::FromRaw(200);  // 0.02
    const Currency sum = (AnchorAmount + CandAmount).Abs();
    bool matches = false;
    if (sum < kCancelled && !AnchorAmount.IsZero())
        matches = anchorSymbol == candSymbol ||
                  (ConsolTacs().CashSide.Has(static_cast<TacNum>(CandTac)) && IsConsolCashOrNone(anchorSymbol));
    // These custodians book the cash side of a reinvestment on cash, a cent or so apart.
    if (!matches && (Amtrd || Dazl) && !IsConsolCashOrNone(anchorSymbol) && candSymbol == kConsolCashSymbol)
        return sum < kCashSideCancelled;
    return matches;
}

bool TBDimp::MergeReinvestmentPair(TWrkRec& Recs, int OtherBM, int OtherTac, int OtherHoldPeriod,
                                   const std::string& OtherDescription, const Currency& OtherTaxWithheld,
                                   const Currency& OtherAmount, bool Amtrd) {
    using namespace postconsol_detail;
    const std::string homeCode = TacToCode(static_cast<TacNum>(Recs.TacVal(atbf::TAC)));
    const std::string otherCode = TacToCode(static_cast<TacNum>(OtherTac));
    if (DONT_CONSOL_TACS.find(homeCode) != std::string::npos || DONT_CONSOL_TACS.find(otherCode) != std::string::npos)
        return false;
    const std::string_view newCode =
        MergedCode(homeCode, otherCode, SymbolStr(Recs.TFldValue(atbf::Symbol).AsString()) == kConsolCashSymbol);
    if (newCode.empty()) return false;
    Recs.SetFld(atbf::TAC, Variant(newCode), false);
    if (newCode != "BYD" && newCode != "SLW") {
        const double quantity = AtbNumber(Recs, atbf::Quantity);
        if (Amtrd) {
            SetAtbMoney(Recs, atbf::Amount, OtherAmount.Abs());
            // A price is never negative, a sale's quantity is.
            if (std::fabs(quantity) > kConsolQtyEpsilon) {
                const Currency principal =
                    AtbMoney(Recs, atbf::Amount) - AtbMoney(Recs, atbf::Commis) - AtbMoney(Recs, atbf::TradeFees);
                Recs.SetFld(atbf::Price, Variant(principal.Abs().ToDouble() / std::fabs(quantity)), false);
            }
        } else {
            SetAtbMoney(Recs, atbf::Amount, AtbMoney(Recs, atbf::Amount).Abs());
        }
        if (quantity != 0) {
            const Currency net = AtbMoney(Recs, atbf::Amount).Abs();
            SetAtbMoney(Recs, atbf::Amount, quantity < 0 ? -net : net);
        }
        SetConsolLocalFromNet(Recs);
        AddAtbMoney(Recs, atbf::TaxWithheld, OtherTaxWithheld);
    }
    const int home = Recs.GetBM();
    Recs.GoToBM(OtherBM);
    Recs.Delete();
    Recs.GoToBM(OtherBM < home ? home - 1 : home);
    Recs.SetFld(atbf::Description, Variant(OtherDescription), true);
    if (OtherHoldPeriod >= 1) Recs.SetFld(atbf::HoldPeriod, Variant(OtherHoldPeriod), false);
    return true;
}

void TBDimp::ConsolidateReinvestments() {
    using namespace postconsol_detail;
    Progress("ConsolidateReinvestments");
    const bool amtrd = StartsText("AMTRD", SOURCE_ID);
    const bool dazl = StartsText("DAZL", SOURCE_ID);
    TWrkRec recs(StagedRecords(), atbf::kRecType);
    if (recs.Eof()) return;
    recs.SortRecsForFlds(ByteSet{atbf::RepID, atbf::BrokerDealerAcctNo, atbf::ExecDate, atbf::Symbol});
    const TPostConsolTacs& t = ConsolTacs();
    int anchors = 0;
    recs.First();
    while (!recs.Eof()) {
        recs.ResetHomeBM();
        if (++anchors % 25 == 0) Progress(std::to_string(anchors));
        if (!IsReinvestAnchorTac(static_cast<TacNum>(recs.TacVal(atbf::TAC)))) {
            recs.Next();
            continue;
        }
        const TReinvestAnchor a = ReadReinvestAnchor(recs);
        const bool anchorTrades = t.IsTrade(a.Tac) && a.Quantity != 0;
        bool merged = false;
        for (recs.Next(); !recs.Eof() && InReinvestScan(recs, a); recs.Next()) {
            const TacNum candTac = static_cast<TacNum>(recs.TacVal(atbf::TAC));
            const Currency candAmount = AtbMoney(recs, atbf::Amount);
            if (!ReinvestmentPairMatches(candTac, a.Symbol, recs.TFldValue(atbf::Symbol).AsString(), candAmount,
                                         a.Amount, amtrd, dazl))
                continue;
            const int candBM = recs.GetBM();
            if (anchorTrades) {
                if (t.IsTrade(candTac)) continue;
                const std::string candDescription = recs.TFldValue(atbf::Description).AsString();
                const int candHold = recs.TFldValue(atbf::HoldPeriod).AsInteger();
                const Currency candTax = AtbMoney(recs, atbf::TaxWithheld);
                recs.GoToHomeBM();
                merged = MergeReinvestmentPair(recs, candBM, candTac, candHold, candDescription, candTax, candAmount,
                                               amtrd);
            } else if (t.IsTrade(candTac) && AtbNumber(recs, atbf::Quantity) != 0 && !t.IsTrade(a.Tac)) {
                merged = MergeReinvestmentPair(recs, a.BM, a.Tac, a.HoldPeriod, a.Description, a.TaxWithheld,
                                               a.Amount, amtrd);
            }
            if (merged) break;
            recs.GoToBM(candBM);
        }
        // After a merge the home position holds the merged record, or the record that took the
        // folded anchor's place: it is the next anchor.
        recs.GoToHomeBM();
        if (!merged) recs.Next();
    }
}

}  // namespace qv
