// The position record's rows from one date to the next: carrying a row forward, matching a
// transaction to its row, and pruning the rows that hold nothing.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "finops/TFsvOps.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVTypes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PPOrec_util.h"
#include "records/fsv_PTRrec.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace {

// Both sides of a comparison are cut to this length, so a longer value still matches a copy of
// itself that was shortened to the limit.
constexpr std::size_t kPpoKeyChars = 40;
// Below this a quantity is nil whatever the quantity decimals allow.
constexpr double kPpoNilQuantity = 0.00001;
// An accrued balance above 0.0001 keeps a commitment or an accruing balance.
const Currency kPpoAccruedLeft = Currency::FromRaw(1);

std::string PpoKey(TADOrec& rec, int fldId) { return Utf8Truncate(rec.TFldValue(fldId).AsString(), kPpoKeyChars); }

// A key whose accounting is off matches anything; with EmptyMatches so does a position still "~".
bool PpoFieldMatches(bool active, std::string_view position, std::string_view transaction, bool emptyMatches) {
    if (!active) return true;
    // MatchingTrnRec passes emptyMatches for cash/margin alone, so a row still "~" there accepts a
    // transaction marked "M".
    if (emptyMatches && Trim(position) == "~") return true;
    return MatchesOrWildcard(position, transaction, emptyMatches);
}

void PpoAdd(TADOrec& rec, TADOrec& base, int fldId) { PpoAddTo(rec, fldId, base.TFldValue(fldId).AsCurrency()); }

}  // namespace

// Adds the base row to what this row already holds, so a second call with the same base would
// count its quantity and totals twice. Type and keys come from the base, the exchange rate stays
// the row's own, and the row is left in edit for the caller to post.
void TPPOrec::InitFromBasePos(TPPOrec& BasePosRec, bool /*ShortAcctgActive*/) {
    TPPOrec& base = BasePosRec;
    if (!IsOnRecord() || !base.IsOnRecord()) return;
    if (cDebugLevel > 0)
        DebugTrace("  InitFromBasePos=" + Trim(base.TFldValue(ppof::Symbol).AsString()) + " " +
                   FormatUserDate(base.TFldValue(ppof::Date).AsDate()) + " for " +
                   FormatUserDate(TFldValue(ppof::Date).AsDate()));
    FsEdit();
    const int type = base.TFldValue(ppof::RType).AsInteger();
    SeTFld(ppof::RType, Variant(type));
    // Settles the cash-like bit before the option step below, which reads it from this row and not
    // from the base.
    if ((type >= 10 && type <= 13) || base.GetCtrlBit(kPpoBitCashLike)) {
        SeTFld(ppof::MktPrice, Variant(1.0));
        SetCtrlBit(kPpoBitCashLike, true);
        if (type == 13) {
            // An assigned amount carries only its value.
            const Currency value = base.TFldValue(ppof::Value).AsCurrency();
            SeTFld(ppof::Value, Variant(value));
            // A rate at or near zero leaves LocValue as it was instead of dividing by it. A value
            // of 300 at a rate of 2 gives 150.
            if (const double xrate = TFldValue(ppof::XRate).AsDouble(); xrate > 0.0001)
                SeTFld(ppof::LocValue, Variant(value / xrate));
        }
    } else {
        SetCtrlBit(kPpoBitCashLike, false);
    }
    SetCtrlBit(kPpoBitAccruing, base.GetCtrlBit(kPpoBitAccruing));
    SetCtrlBit(kPpoBitZeroValue, base.GetCtrlBit(kPpoBitZeroValue));
    // A row with a rate of its own asks its security and account again.
    const bool foreign =
        TFldValue(ppof::XRate).AsDouble() != 1.0 ? SetForeignCurrencyBit() : base.GetCtrlBit(kPpoBitForeign);
    SetCtrlBit(kPpoBitForeign, foreign);
    // Set but not cleared here: a bit the row already has survives a base without it.
    if (base.GetCtrlBit(kPpoBitITMpricing)) SetCtrlBit(kPpoBitITMpricing, true);

    if (Trim(TFldValue(ppof::ClientAccountNumber).AsString()).empty())
        SeTFld(ppof::ClientAccountNumber, base.TFldValue(ppof::ClientAccountNumber));
    for (const int fld : {ppof::Symbol, ppof::SortType, ppof::AcctID, ppof::Strategy})
        SeTFld(fld, base.TFldValue(fld));
    const std::string cashMargin = Trim(base.TFldValue(ppof::CashMargin).AsString());
    const std::string shortLong = Trim(base.TFldValue(ppof::ShortLong).AsString());
    SeTFld(ppof::CashMargin, Variant(cashMargin == "~" ? "C" : cashMargin));
    SeTFld(ppof::ShortLong, Variant(shortLong == "~" ? "L" : shortLong));
    SeTFld(ppof::PriceFactor, PpoStored(base, ppof::PriceFactor));

    if (!GetCtrlBit(kPpoBitCashLike)) {
        const TOptionsType option = base.GetOptionType();
        SetProgCtrlNibble(kPpoOptionTypeShift, option);
        const bool isOption = option != opt_NotOption;
        // A row that is no option gets Null in both columns, which drops a series it may have held
        // before.
        SeTFld(ppof::OptionExpDate, isOption ? PpoStored(base, ppof::OptionExpDate) : Variant::Null());
        SeTFld(ppof::ContractPrice, isOption ? PpoStored(base, ppof::ContractPrice) : Variant::Null());
    }

    const double position = TFldValue(ppof::Position).AsDouble() + base.TFldValue(ppof::Position).AsDouble();
    SeTFld(ppof::Position, Variant(position));

    const Currency baseLocal = base.TFldValue(ppof::LocalAccrued).AsCurrency();
    const double xrate = TFldValue(ppof::XRate).AsDouble();
    // The first bit that applies decides. A commitment copies both amounts as they stand; the two
    // branches after it convert the local amount at this row's own rate.
    if (base.GetCtrlBit(kPpoBitCommitment)) {
        const Currency accrued = base.TFldValue(ppof::Accrued).AsCurrency();
        SeTFld(ppof::LocalAccrued, Variant(baseLocal));
        SeTFld(ppof::Accrued, Variant(accrued));
        if (accrued.Abs() > kPpoAccruedLeft) SetCtrlBit(kPpoBitCommitment, true);
    } else if (base.GetCtrlBit(kPpoBitAccrualBalance)) {
        const Currency accrued = baseLocal * xrate;
        SeTFld(ppof::LocalAccrued, Variant(baseLocal));
        SeTFld(ppof::Accrued, Variant(accrued));
        // The amounts are written either way, but the bit goes once the converted balance is under
        // the limit: 10 at a rate of 2 keeps it with 20, 0.0049 at 1 loses it.
        SetCtrlBit(kPpoBitAccrualBalance, accrued.Abs() >= kPpoAccruedToKeep);
    } else if (base.GetCtrlBit(kPpoBitAccruing) && baseLocal.Abs() > kPpoAccruedLeft) {
        SeTFld(ppof::LocalAccrued, Variant(baseLocal));
        SeTFld(ppof::Accrued, Variant(baseLocal * xrate));
    }

    // A cash row that came to nil leaves its cost behind; a security keeps it whatever it holds.
    if (std::fabs(position) > kPpoNilQuantity || type >= 16) {
        // Cash of 500 met by -500 is nil, so the base's cost of 500 is not added. A type 20 row
        // going from 10 to 0 still takes over its cost of 1000.
        PpoAdd(*this, base, ppof::LocCost);
        PpoAdd(*this, base, ppof::Cost);
    }
    PpoAdd(*this, base, ppof::CumAdditions);
    PpoAdd(*this, base, ppof::CumRemovals);
    // The unsettled quantity starts again at zero on the new date, while the unsettled amount is
    // summed.
    SeTFld(ppof::UnSettledQty, Variant(0.0));
    PpoAdd(*this, base, ppof::UnSettledAmt);
}

// Narrows in three steps: the keys, then the option series, then the long or short side. The first
// mismatch settles the answer, and a missing transaction or an empty record set on either side
// gives false.
bool TPPOrec::MatchingTrnRec(TPTRrec* PTRrec, bool AcctIdActive, bool CashMarginActive, bool StrategyActive,
                             bool ShortAcctgActive, bool TrnIsShort) {
    if (EoforEmpty() || !PTRrec || PTRrec->EoforEmpty()) return false;
    TPTRrec& trn = *PTRrec;
    const std::string symbol = Trim(PpoKey(*this, ppof::Symbol));
    bool match = MatchesOrWildcard(symbol, PpoKey(trn, ptrf::Symbol), false) &&
                 PpoFieldMatches(AcctIdActive, PpoKey(*this, ppof::AcctID), PpoKey(trn, ptrf::AcctID), false) &&
                 PpoFieldMatches(CashMarginActive, PpoKey(*this, ppof::CashMargin), PpoKey(trn, ptrf::CashMargin),
                                 true) &&
                 PpoFieldMatches(StrategyActive, PpoKey(*this, ppof::Strategy), PpoKey(trn, ptrf::Strategy), false);
    if (!match) return false;

    const TacNum tac = trn.TacVal(ptrf::TAC);
    const double quantity = trn.TFldValue(ptrf::Quantity).AsDouble();
    const double position = TFldValue(ppof::Position).AsDouble();
    // Splits skip the series test, so for them the keys and the side decide.
    if (GetOptionSymbolMarker(symbol) != 0 && !IsTacSplit(tac)) {
        // The option series: an opening trade brings its contract date and price, a closing one those
        // of the lot it closes.
        TDateTime auxDate = 0;
        Currency auxAmt;
        if (!SignsDiffer(quantity, position) && IsTacOpensLot(tac)) {
            auxDate = trn.TFldValue(ptrf::AuxDate).AsDate();
            auxAmt = trn.TFldValue(ptrf::AuxBase).AsCurrency();
        }
        const TDateTime expiry = TFldValue(ppof::OptionExpDate).AsDate();
        // Compared as Currency, so the equality tests below work on fixed decimals and not on
        // doubles.
        const Currency contract = Currency::FromDouble(TFldValue(ppof::ContractPrice).AsDouble());
        if (auxDate != 0) {
            // A row without an expiry takes any opening trade; otherwise day and price must both
            // agree, so 150 against 160 fails.
            match = expiry == 0 || (PpoSameDay(expiry, auxDate) && contract == auxAmt);
        } else if (expiry > 0 && (symbol.back() == '+' || symbol.back() == '-')) {
            // The trade's lot leads back to the opening trade, whose date is returned and whose
            // price arrives through auxAmt. No date found means no match.
            auxDate = trn.GetOpeningAuxDate(trn.TFldValue(ptrf::Lot).AsInteger(), AcctIdActive, CashMarginActive,
                                            auxAmt);
            match = auxDate > 0 && PpoSameDay(auxDate, expiry) && auxAmt == contract;
        }
    }

    // With no quantity and a single row there is no side to choose, so the tag is not looked at.
    if (match && ShortAcctgActive && (quantity != 0.0 || RecordCount() >= 2)) {
        const std::string side = Trim(TFldValue(ppof::ShortLong).AsString());
        static const TacNum rcv = TacFromCode("RCV"), dlv = TacFromCode("DLV");
        if (TrnIsShort)
            match = side == "S";
        else if ((tac == rcv || tac == dlv) && position >= 0.0 && quantity < 0.0)
            match = true;  // shares moved out of a position that is not short, whatever its tag
        else
            match = side == "L";
    }
    return match;
}

// The limit itself counts as held. Accrued money saves a nil row only under one of the two accrual
// bits, and its sign does not matter.
bool TPPOrec::HoldsNothing(double nilBelow) {
    const double quantity = std::fabs(TFldValue(ppof::Position).AsDouble());
    if (quantity >= nilBelow) return false;
    return !((GetCtrlBit(kPpoBitAccruing) || GetCtrlBit(kPpoBitAccrualBalance)) &&
             TFldValue(ppof::Accrued).AsCurrency().Abs() >= kPpoAccruedToKeep);
}

bool TPPOrec::DeleteZeroedRecords() {
    // The larger limit wins: an engine minimum of 1e-9 still gives 0.00001, one of 0.01 gives
    // 0.01.
    const double nilBelow = std::max(MinPositionSize(), kPpoNilQuantity);
    bool deleted = false;
    // The account keeps one base-cash row, whatever it holds.
    PushFilter(BuildFieldCondition(rt::PPO, ppof::RType, kSqlOpEquals, "10"));
    FsFirst();
    // The count is taken under the filter, so the loop stops at the last base-cash row even if
    // that is nil. After a delete there is no Next, because the following row is expected to be
    // current already.
    while (!EoforEmpty() && RecordCount() > 1) {
        if (HoldsNothing(nilBelow)) {
            FsDelete();
            deleted = true;
        } else {
            Next();
        }
    }
    // The filter has to go before the second pass, which walks the other row types.
    PopFilter(false);
    for (FsFirst(); !EoforEmpty();) {
        // Base cash was settled by the first pass; without this test the row kept there would be
        // deleted here.
        if (TFldValue(ppof::RType).AsInteger() != 10 && HoldsNothing(nilBelow)) {
            FsDelete();
            deleted = true;
        } else {
            Next();
        }
    }
    return deleted;
}

}  // namespace qv
