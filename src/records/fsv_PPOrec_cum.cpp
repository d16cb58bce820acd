// The position record's cumulation: each transaction of the rebuild moves quantity, cost, cash and
// the running totals of the row it belongs to; accrual transactions book into the accrued fields; a
// row's cost can be taken again from its open lots.
#include <cmath>
#include <string>
#include <string_view>

#include "finops/PFXcalcsIntf.h"
#include "finops/TFsvOps.h"
#include "finops/fsv_CostB.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_PPOrec_util.h"
#include "records/fsv_PTRrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr int kTrnBitOwnBasis = 11;  // the aux base was entered by hand
// This bit and the next are numbers for GetCtrlBit on the transaction, not on the position row.
constexpr int kTrnBitForeignCash = 15;
constexpr int kTrnBitForeignSecurity = 16;
// An IRI with a negative quantity counts as a close unless its lot has this value.
constexpr std::int32_t kLotReinvestKept = -10;
// Below this a position has gone through zero into a short.
constexpr double kCumShortBelow = -0.00001;

// The codes are resolved from their text once and then compared as numbers for each transaction.
struct CumTacs {
    TacNum MMO = TacFromCode("MMO"), MTM = TacFromCode("MTM"), LQD = TacFromCode("LQD"), CMX = TacFromCode("CMX"),
           RCV = TacFromCode("RCV"), DLV = TacFromCode("DLV"), IRI = TacFromCode("IRI"), RCR = TacFromCode("RCR"),
           CBA = TacFromCode("CBA"), WCF = TacFromCode("WCF"), PIC = TacFromCode("PIC"), CCT = TacFromCode("CCT"),
           CCC = TacFromCode("CCC"), ACL = TacFromCode("ACL"), BFC = TacFromCode("BFC"), SFC = TacFromCode("SFC");
    // What a foreign-currency transaction may book into the base cash row: the currency conversions.
    TacSet ReachBaseCash{TacFromCode("BUY"), TacFromCode("SLL"), TacFromCode("TXW"), TacFromCode("BFC"),
                         TacFromCode("SFC"), TacFromCode("ACL"), TacFromCode("DFC"), TacFromCode("WFC"),
                         TacFromCode("MAT")};
    // The share codes that move a foreign-cash row's balance by their quantity.
    TacSet MoveForeignCash{TacFromCode("BUY"), TacFromCode("SLL"), TacFromCode("BFC"), TacFromCode("SFC"),
                           TacFromCode("DFC"), TacFromCode("WFC"), TacFromCode("MAT")};
};

// The table is built on the first call instead of at program start, so it does not depend on the
// initialisation order of other static objects.
const CumTacs& Tacs() {
    static const CumTacs t;
    return t;
}

// A rate of 0 means that none is given. Taking it as 1 leaves amounts unchanged and keeps the
// later division by the rate defined.
double RateOrOne(double rate) { return rate == 0.0 ? 1.0 : rate; }

std::string TrimmedText(TADOrec& rec, int fldId) { return Trim(rec.TFldValue(fldId).AsString()); }

}  // namespace

// Fetches the calculator from the job's engine on each call and also stores its address in
// CostCalcs. Without an engine it throws, and forWhat completes the message so that the user sees
// which cost was affected.
TCostCalcs& TPPOrec::JobCostCalcs(std::string_view forWhat) {
    TPFXcalcs* engine = FsvOpsOf(*this).PFXcalcs();
    if (!engine)
        throw Exception("The cost of " + std::string(forWhat) +
                        " cannot be computed: the job has no valuation engine (no database callback is bound).");
    CostCalcs = &engine->GetCostCalcs();
    return *CostCalcs;
}

// Gives the part of a trade that is left in the position, for a trade that turned the side.
// Position must already include the trade: short 40 and a buy of 100 leave 60, so the factor is
// 0.6. It is 1 when the flag is off, the quantity is 0 or the code closes a lot.
double TPPOrec::ShortAcctgFactor(TacNum TrTac, double TrQty, bool NoShortAcctg) {
    if (!NoShortAcctg || TrQty == 0.0 || IsTacClosesLot(TrTac)) return 1.0;
    return TFldValue(ppof::Position).AsDouble() / TrQty;
}

// Books the current transaction into the current row, so both records must already stand on the
// right rows. The quantity is moved first because the cost rules compare the position before and
// after the trade. The row is left in edit state, and posting it is up to the caller.
void TPPOrec::CumTrnRecSharesAndCost(TPTRrec& PTRrecs, TacNum TrTac, bool /*PTRSymbIsFornCurrency*/,
                                     bool TrnIsShort) {
    const CumTacs& t = Tacs();
    // These two codes return before FsEdit, so the row is not even put into edit state.
    if (TrTac == t.MMO || TrTac == t.MTM) return;
    if (!IsOnRecord() || PTRrecs.EoforEmpty()) return;
    TPTRrec& trn = PTRrecs;
    FsEdit();

    const std::string symbol = TrimmedText(trn, ptrf::Symbol);
    const double xrate = RateOrOne(trn.TFldValue(ptrf::XRate).AsDouble());
    const double auxXRate = RateOrOne(trn.TFldValue(ptrf::AuxXRate).AsDouble());
    const double quantity = trn.TFldValue(ptrf::Quantity).AsDouble();
    const Currency amount = trn.TFldValue(ptrf::Amount).AsCurrency();
    const Currency localAmt = trn.TFldValue(ptrf::LocalAmt).AsCurrency();
    const bool foreignSecurity = trn.GetCtrlBit(kTrnBitForeignSecurity);
    const TDateTime auxDate = trn.TFldValue(ptrf::AuxDate).AsDate();
    // A liquidation's aux base is no basis of its own: the lots decide.
    const Currency auxBase = TrTac == t.LQD ? Currency() : trn.TFldValue(ptrf::AuxBase).AsCurrency();
    // A zero base that was entered by hand is a real basis and is used as such. Only a zero
    // without that bit sends a close to the lots.
    const bool ownBasisMissing = auxBase.IsZero() && !trn.GetCtrlBit(kTrnBitOwnBasis);

    // The row's keys the transaction settles.
    if (TrimmedText(*this, ppof::ClientAccountNumber).empty())
        SeTFld(ppof::ClientAccountNumber, trn.TFldValue(ptrf::ClientAccountNumber));
    if (TrimmedText(*this, ppof::AcctID).empty()) SeTFld(ppof::AcctID, trn.TFldValue(ptrf::AcctID));
    // A tilde marks a side that is still undecided and is settled by the first transaction that
    // names one. If the transaction has none, the tilde stays for a later one.
    if (TrimmedText(*this, ppof::CashMargin) == "~" && !trn.TFld(ptrf::CashMargin).IsNull())
        SeTFld(ppof::CashMargin, trn.TFldValue(ptrf::CashMargin));
    if (TrimmedText(*this, ppof::CashMargin).empty()) SeTFld(ppof::CashMargin, Variant("C"));
    // Filled only when null, so a factor already on the row wins over the transaction's.
    if (TFld(ppof::PriceFactor).IsNull()) SeTFld(ppof::PriceFactor, trn.TFldValue(ptrf::PriceFactor));
    if (TrimmedText(*this, ppof::ShortLong) == "~") SeTFld(ppof::ShortLong, Variant(TrnIsShort ? "S" : "L"));
    // Unlike the keys above, this is overwritten each time, so the last transaction booked decides
    // it.
    SeTFld(ppof::Strategy, trn.TFldValue(ptrf::Strategy));

    // Such a transfer shifts shares between two rows of the same security, so it must not reach
    // the position, cost and total steps below. For cash the normal path applies.
    if (TrTac == t.CMX && !symbol.empty() && !SameText(symbol, "(CASH)")) {
        if (quantity != 0.0) MoveSharesBetweenCashAndMargin(quantity);
        return;
    }

    // GetOptionType gives no option for a field above 6 or a cash-like row; the field goes too.
    const TOptionsType type = GetOptionType();
    if (type == opt_NotOption && (TFldValue(ppof::ProgCtrlBits).AsInt64() >> kPpoOptionTypeShift & 0xF) != 0)
        SetProgCtrlNibble(kPpoOptionTypeShift, 0);
    const bool isOption = type != opt_NotOption;
    const bool isContract = type == opt_CFDoption || type == opt_FutContract;
    // Read before the position is written. The first-opening test, the foreign cash cost and the
    // change-of-side test need the balance without this trade.
    const double oldPos = TFldValue(ppof::Position).AsDouble();

    if (isOption) {
        // An account can opt out of option quantities through this text. The steps below then work
        // with the unchanged position.
        if (!ContainsText(AcctValue(adtf::MiscUserFields1, Variant("")).AsString(), "NoOptPositions"))
            SeTFld(ppof::Position, Variant(oldPos + quantity));
        // The terms of an option are taken from the trade that opens it from zero, and only if the
        // aux date lies after the trade date. For a receipt it must also lie after the row's own
        // date.
        if (oldPos == 0.0 && IsTacOpensLot(TrTac) && auxDate > trn.TFldValue(ptrf::Date).AsDate() &&
            (TrTac != t.RCV || auxDate > TFldValue(ppof::Date).AsDate())) {
            SeTFld(ppof::OptionExpDate, Variant::FromDate(auxDate));
            // For contracts the aux base is the contract's value and not a strike, so it must not
            // become the contract price.
            if (auxBase > Currency() && !isContract) SeTFld(ppof::ContractPrice, Variant(auxBase.ToDouble()));
        }
    } else if (IsTacAffectsShares(TrTac)) {
        SeTFld(ppof::Position, Variant(oldPos + quantity));
    }
    // Read back from the row, because some codes and accounts leave the position as it was.
    const double position = TFldValue(ppof::Position).AsDouble();

    // A negative IRI relieves cost like a sale. With the kept lot number it goes to the other
    // branch instead and is booked as an ordinary cost change.
    const bool closes =
        IsTacClosesLot(TrTac) || (TrTac == t.IRI && quantity < 0.0 && trn.TFldValue(ptrf::Lot).AsInteger() != kLotReinvestKept);
    if (closes) {
        const std::string secCurrency = Trim(SecValue(slff::Currency, Variant("")).AsString());
        const std::string acctCurrency = Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString());
        if (IsCashSymbol(symbol, secCurrency, acctCurrency)) {
            if (cDebugLevel > 0) DebugTrace("  CumTrnRecSharesAndCost " + symbol);
            if ((trn.GetCtrlBit(kTrnBitForeignCash) || foreignSecurity) && !SameText(symbol, "(CASH)")) {
                // The old balance goes in together with the quantity. The stored position already
                // includes the trade and would count it twice.
                double shares = oldPos;
                Currency cost = TFldValue(ppof::Cost).AsCurrency();
                CumPositionSharesAndCost(cost, shares, quantity, xrate);
                // In its own currency a foreign cash balance costs what it amounts to, so only the
                // base cost needs the averaging above.
                SeTFld(ppof::LocCost, Variant(Currency::FromDouble(position)));
                SeTFld(ppof::Cost, Variant(cost));
            } else {
                // Base cash costs one per unit, so the local cost moves by the quantity and the
                // base cost is a copy of it.
                PpoAddTo(*this, ppof::LocCost, Currency::FromDouble(quantity));
                SeTFld(ppof::Cost, TFldValue(ppof::LocCost));
            }
        } else {
            // A close that went through zero: the part of the trade that opened the short is the short's
            // cost, not relief of the long's basis.
            Currency shortAmt, shortLoc;
            // Long 60 and a sale of 100 leave -40, so f is 0.4 and that share of the amount
            // belongs to the new short. A sale of 10 from -40 leaves -50; as -10 is above -50, the
            // trade did not cross zero and nothing is split off.
            if (position < kCumShortBelow && quantity <= position) {
                const double f = position / quantity;
                shortAmt = amount * f;
                shortLoc = localAmt * f;
            }
            Currency cost = TFldValue(ppof::Cost).AsCurrency();
            // A foreign security goes to the lots even when the transaction carries a basis,
            // provided that it has a quantity.
            if (ownBasisMissing || (foreignSecurity && quantity != 0.0)) {
                TCostCalcs& calcs = JobCostCalcs("the closing transaction of " + symbol);
                Currency netOpen, netLocal;
                {
                    // The calculator is the engine's shared one, so the block limits the life of
                    // these modes to the single computation.
                    const TCostCalcsModes modes(calcs, false, true);
                    calcs.CalcTaxBasis(trn.TFldValue(ptrf::Sequence).AsInt64(), netOpen, netLocal, nullptr, rt::PTR,
                                       true);
                }
                // With a cost of 600, a relieved basis of 600 and a short part of 400, the row
                // ends at -400, which is the cost of the short alone.
                SeTFld(ppof::Cost, Variant(cost - netOpen - shortAmt));
                PpoAddTo(*this, ppof::LocCost, -netLocal - shortLoc);
            } else {
                // The basis is converted at its own rate, not at the trade's. A delivery counts it
                // by size: with a cost of 1000, a basis of -200 and a rate of 1, a delivery leaves
                // 800 and another close 1200.
                cost = TrTac == t.DLV ? cost - auxBase.Abs() * auxXRate : cost - auxBase * auxXRate;
                // The local cost follows the relieved base cost; the short's part is taken off each
                // in its own currency.
                SeTFld(ppof::Cost, Variant(TrTac == t.DLV ? cost : cost - shortAmt));
                SeTFld(ppof::LocCost, Variant(cost / xrate - shortLoc));
            }
        }
    } else {
        Currency localCost;
        // Returns the cost in base currency and fills localCost with the same cost in local
        // currency.
        Currency cost = GetPTRrecTranCost(trn, localCost);
        // The description is looked up first because the transaction record may have been loaded
        // without that column.
        const bool washCarryFwd = TrTac == t.CBA && trn.TFindField(ptrf::Description) &&
                                  trn.TFldValue(ptrf::Description).AsString().find("Wash Carryfwd_") != std::string::npos;
        // These entries must not change the cost. Setting the base cost to zero also skips the
        // local cost, since the branch below requires a cost other than zero.
        if (TrTac == t.RCR || TrTac == t.WCF || washCarryFwd) cost = Currency();
        PpoAddTo(*this, ppof::Cost, cost);
        if (TFldValue(ppof::RType).AsInteger() == 15) {
            SeTFld(ppof::LocCost, Variant(Currency::FromDouble(position)));
        } else if (!cost.IsZero() && trn.TFldValue(ptrf::XRate).AsDouble() != 0.0) {
            PpoAddTo(*this, ppof::LocCost, localCost);
            // Concerns accounts with short accounting whose trade took the position from one side
            // to the other. A start from zero is no change of side, and a split is not a trade.
            if (AcctValue(adtf::ShortAcctg, Variant(false)).AsBoolean() && oldPos != 0.0 &&
                SignsDiffer(position, oldPos) && quantity != 0.0 && !IsTacSplit(TrTac)) {
                // The trade turned the side: the row holds only what the trade opened.
                const double f = ShortAcctgFactor(TrTac, quantity, true);
                // Replaces the sum just booked, which drops the old side's cost. For a buy of 100
                // that costs 1000 against a short of 40, the long 60 keeps 600.
                SeTFld(ppof::Cost, Variant(cost * f));
                SeTFld(ppof::LocCost, Variant(localCost * f));
            }
        }
        // Catches an opening trade whose expiry the stricter test above did not accept, for
        // example one added to an existing position. Here any aux date is enough while the row has
        // no expiry.
        if (isOption && TFldValue(ppof::OptionExpDate).AsDate() == 0 && IsTacOpensLot(TrTac) && auxDate > 0) {
            SeTFld(ppof::OptionExpDate, Variant::FromDate(auxDate));
            SeTFld(ppof::ContractPrice, Variant(auxBase.ToDouble()));
        }
    }

    const bool proceeds = IsTacProceeds(TrTac) && !IsTacExpensePaid(TrTac);
    if (!isContract) {
        // The size comes from the amount and the sign from the code, so the totals do not depend
        // on how the amount was signed when it was entered.
        const Currency signedAmt = amount.Abs() * static_cast<std::int64_t>(GetTacAmtSignFactor(TrTac, amount));
        if (IsTacPurchase(TrTac)) PpoAddTo(*this, ppof::CumAdditions, signedAmt);
        if (proceeds) PpoAddTo(*this, ppof::CumRemovals, signedAmt);
    } else {
        // Contracts carry no cost until they close; the additions hold the open contract value.
        SeTFld(ppof::Cost, Variant(Currency()));
        SeTFld(ppof::LocCost, Variant(Currency()));
        // An opening aux base of 5000 and a later one of 5000 on the proceeds side bring the total
        // back to 0.
        if (IsTacPurchase(TrTac)) PpoAddTo(*this, ppof::CumAdditions, auxBase);
        if (proceeds) PpoAddTo(*this, ppof::CumAdditions, -auxBase);
    }

    // A position this small counts as closed, so the cost that rounding left behind is removed.
    // The accruing bit is decided anew: it is set for accrual method 6 in an account that accrues
    // dividends and cleared otherwise.
    if (std::fabs(position) < MinPositionSize()) {
        SeTFld(ppof::LocCost, Variant(Currency()));
        SeTFld(ppof::Cost, Variant(Currency()));
        SetCtrlBit(kPpoBitAccruing, SecValue(slff::AccrualMethod, Variant(0)).AsInteger() == 6 &&
                                        AcctValue(adtf::DoAccrueDiv, Variant(false)).AsBoolean());
    }
    // For debt with a variable principal, the change that this transaction makes in the principal
    // is collected in UnSettledAmt. The cost above is not affected by it.
    if (GetCtrlBit(kPpoBitVariableDebt)) {
        const Currency change = trn.GetBondPrincipChange(true, SecValue(slff::MaturityPrice, Variant(0.0)).AsDouble());
        if (!change.IsZero()) PpoAddTo(*this, ppof::UnSettledAmt, change);
    }
    // These codes draw down what has been accrued, so their amounts are booked with the sign
    // reversed. Both bits stay on while a remainder worth keeping is left; clearing them lets the
    // accrual computation treat the row as an ordinary one again.
    if (TrTac == t.PIC || TrTac == t.CCT || TrTac == t.CCC) {
        PpoAddTo(*this, ppof::LocalAccrued, -localAmt);
        PpoAddTo(*this, ppof::Accrued, -amount);
        const bool left = TFldValue(ppof::Accrued).AsCurrency().Abs() >= kPpoAccruedToKeep;
        SetCtrlBit(kPpoBitAccrualBalance, left);
        SetCtrlBit(kPpoBitCommitment, left);
    }
}

// A positive quantity goes from the cash row to the margin row, whichever of them is current. With
// 100 in cash, 20 on margin and a quantity of 30, both starting points end at 70 and 50. Total
// shares and total cost do not change.
void TPPOrec::MoveSharesBetweenCashAndMargin(double Qty) {
    const bool isCash = TrimmedText(*this, ppof::CashMargin) == "C";
    const char* other = isCash ? "M" : "C";
    const double dir = isCash ? 1.0 : -1.0;
    const std::string symbol = TrimmedText(*this, ppof::Symbol);

    // A second cursor over the same rows finds the counterpart while this record keeps its place
    // on the current row.
    TAssignedADOrec cursor(FsvOps, rt::PPO, *this);
    bool found = false;
    // The match is made on the symbol and the cash or margin code alone.
    for (cursor.FsFirst(); !cursor.EoforEmpty(); cursor.Next())
        if (SameText(TrimmedText(cursor, ppof::Symbol), symbol) && TrimmedText(cursor, ppof::CashMargin) == other) {
            found = true;
            break;
        }
    if (!found) {
        // The new row takes over identity, flags and pricing but no quantity or cost. Those are
        // built from the move itself, and copying them would count the holding twice.
        cursor.FsAppend();
        for (const int fld : {ppof::ClientAccountNumber, ppof::Date, ppof::Symbol, ppof::RType, ppof::SortType,
                              ppof::AcctID, ppof::ShortLong, ppof::Strategy, ppof::ProgCtrlBits, ppof::PriceSource,
                              ppof::PriceFactor, ppof::MktPrice, ppof::XRate})
            cursor.SeTFld(fld, TFldValue(fld));
        cursor.SeTFld(ppof::CashMargin, Variant(other));
    }
    cursor.FsEdit();

    // The cost moves at the average cost of the row the shares leave (the other row's when that one
    // holds none).
    const double thisPos = TFldValue(ppof::Position).AsDouble();
    // Both positions are read before either row is written, because the average cost must come
    // from the balances before the move.
    const double otherPos = cursor.TFldValue(ppof::Position).AsDouble();
    const bool leavesThis = dir * Qty > 0.0;
    TADOrec* giver = nullptr;
    // If neither row holds shares, there is no giver and the quantity moves without any cost.
    if (leavesThis ? thisPos != 0.0 : otherPos == 0.0 && thisPos != 0.0) giver = this;
    else if (otherPos != 0.0) giver = &cursor;
    Currency movedCost, movedLoc;
    if (giver) {
        // With 100 shares at a cost of 2000 and a quantity of 30, f is 0.3 and 600 of the cost
        // moves.
        const double f = std::fabs(Qty) / giver->TFldValue(ppof::Position).AsDouble();
        movedCost = giver->TFldValue(ppof::Cost).AsCurrency() * f;
        movedLoc = giver->TFldValue(ppof::LocCost).AsCurrency() * f;
    }
    // Signed as seen from this row: positive leaves it, negative enters it. Quantity and cost use
    // the same direction, so what one row loses the other gains.
    const double moved = dir * Qty;
    SeTFld(ppof::Position, Variant(thisPos - moved));
    PpoAddTo(*this, ppof::Cost, -(movedCost * dir));
    PpoAddTo(*this, ppof::LocCost, -(movedLoc * dir));
    cursor.SeTFld(ppof::Position, Variant(otherPos + moved));
    PpoAddTo(cursor, ppof::Cost, movedCost * dir);
    PpoAddTo(cursor, ppof::LocCost, movedLoc * dir);
    // The other row is posted and written here because the caller knows only its own row, which
    // stays in edit state.
    cursor.FsPost();
    cursor.UpdateBatch();
}

// Books one transaction into a cash row, either the base currency's or a foreign one of type 15. A
// transaction that does not concern the row returns before the edit starts. Otherwise the row is
// left in edit state for the caller to post.
void TPPOrec::CumTrnRecCash(TPTRrec& PTRrec, bool FornCashAcctg, bool TrustAcctgActive) {
    const CumTacs& t = Tacs();
    if (!IsOnRecord() || PTRrec.EoforEmpty()) return;
    TPTRrec& trn = PTRrec;
    const int type = TFldValue(ppof::RType).AsInteger();
    if (type > 15) return;
    const bool isForeignRow = type == 15;
    const TacNum tac = trn.TacVal(ptrf::TAC);
    const std::string trnSymbol = TrimmedText(trn, ptrf::Symbol);
    const bool sameSymbol = SameText(trnSymbol, TrimmedText(*this, ppof::Symbol));

    bool isForeignTr = false;
    // The two conversion codes left out here are not treated as foreign, so the filters below do
    // not hold them back from the base cash row.
    if (FornCashAcctg && tac != t.BFC && tac != t.SFC) {
        const std::string trCur = Trim(trn.TFldValue(ptrf::TransCurrency).AsString()).substr(0, 3);
        const std::string acctCur = Trim(AcctValue(adtf::BaseCurrency, Variant("")).AsString()).substr(0, 3);
        // Both currencies must be known. With either one blank, the transaction is handled as one
        // in base currency.
        isForeignTr = !trCur.empty() && !acctCur.empty() && !SameText(trCur, acctCur);
        // A purchase or income in a foreign currency is paid from that currency's cash row, so
        // most codes must not touch base cash as well.
        if (isForeignTr && type == 10 && !t.ReachBaseCash.Has(tac)) return;
        if (isForeignTr && tac == t.ACL && !sameSymbol) return;
    }
    // A row is concerned by a plain cash code, by a transaction in the foreign currency it holds,
    // or by a receipt or delivery of cash itself.
    const bool applies = IsTacSimpleCash(tac) || (isForeignRow && sameSymbol) ||
                         ((tac == t.RCV || tac == t.DLV) && SameText(trnSymbol, "(CASH)"));
    if (!applies) return;

    FsEdit();
    const std::string acctId = TrimmedText(*this, ppof::AcctID);
    // A blank or a tilde is no sub-account. A base cash row with a zero balance can be assigned
    // anew, while one that holds money keeps its sub-account.
    const bool keepsSubAcct = !acctId.empty() && acctId != "~" &&
                              (type != 10 || TFldValue(ppof::Position).AsDouble() != 0.0);
    if (TrustAcctgActive && !keepsSubAcct) SeTFld(ppof::AcctID, trn.TFldValue(ptrf::AcctID));
    else if (isForeignRow) SeTFld(ppof::AcctID, Variant(""));

    Currency amt = trn.TFldValue(ptrf::Amount).AsCurrency();
    Currency loc = trn.TFldValue(ptrf::LocalAmt).AsCurrency();
    const TOptionsType trnType = trn.GetOptionType();
    if (trnType == opt_CFDoption || trnType == opt_FutContract) {
        // A contract moves cash only when it closes, and then only the realised difference.
        amt = Currency();
        loc = Currency();
        // Opening a contract exchanges no cash, so the balance and the totals remain as they are.
        if (IsTacOpensLot(tac)) return;
        if (IsTacClosesLot(tac)) {
            const Currency auxBase = trn.TFldValue(ptrf::AuxBase).AsCurrency();
            if (isForeignTr) {
                const double auxXRate = trn.TFld(ptrf::AuxXRate).AsFloat();
                if (auxXRate > 0.0000001) loc = trn.TFldValue(ptrf::LocalAmt).AsCurrency() - auxBase / auxXRate;
            } else {
                // An amount of 1200 against an opening value of 1000 moves 200 into cash, not
                // 1200.
                amt = trn.TFldValue(ptrf::Amount).AsCurrency() - auxBase;
            }
        }
    }

    // Kept because the cost relief further down compares the balance before and after the
    // transaction.
    const double oldPos = TFldValue(ppof::Position).AsDouble();
    double position = oldPos;
    if (isForeignRow) {
        const double quantity = trn.TFldValue(ptrf::Quantity).AsDouble();
        if (sameSymbol && quantity != 0.0 && IsTacAffectsShares(tac)) {
            // A share code outside this set leaves the balance alone, even though the transaction
            // names this currency.
            if (t.MoveForeignCash.Has(tac)) position += quantity;
        } else if (tac == t.ACL) {
            // Accruals reach the accrued fields through ApplyACLtacAccruals. With both amounts at
            // zero, the totals and the cost below stay unchanged too.
            amt = Currency();
            loc = Currency();
        } else {
            position += loc.ToDouble();
        }
        // Less than a cent is rounding residue. Setting it to zero also lets the cost be cleared
        // below.
        if (std::fabs(position) < 0.01) position = 0.0;
    } else {
        position += amt.ToDouble();
    }
    SeTFld(ppof::Position, Variant(position));

    const std::int64_t signFactor = GetTacAmtSignFactor(tac, amt);
    // The first matching kind decides, so a transaction enters one total at most. A withdrawal
    // that pays an expense enters none.
    if (IsTacDeposit(tac) || IsTacProceeds(tac))
        PpoAddTo(*this, ppof::CumAdditions, amt.Abs() * signFactor);
    else if (IsTacPurchase(tac))
        PpoAddTo(*this, ppof::CumAdditions, amt * signFactor);  // paid out of the row: lowers the total
    else if (IsTacWithdrawal(tac) && !IsTacExpensePaid(tac))
        PpoAddTo(*this, ppof::CumRemovals, amt.Abs() * signFactor);

    const Currency balance = Currency::FromDouble(position);
    SeTFld(ppof::LocValue, Variant(balance));
    SeTFld(ppof::LocCost, Variant(balance));
    if (isForeignRow) {
        SeTFld(ppof::MktPrice, Variant(1.0));
        // The balance is in the foreign currency and is converted at the row's own rate. Base cash
        // below gets a rate of 1 instead.
        SeTFld(ppof::Value, Variant(balance * TFldValue(ppof::XRate).AsDouble()));
        const Currency cost = TFldValue(ppof::Cost).AsCurrency();
        // An inflow, or a transaction without a local amount, adds its base amount to the cost.
        if (loc >= Currency()) {
            SeTFld(ppof::Cost, Variant(cost + amt));
        } else if (std::fabs(position) < 0.01) {
            SeTFld(ppof::LocCost, Variant(Currency()));
            SeTFld(ppof::Cost, Variant(Currency()));
        } else if (SignsDiffer(amt.ToDouble(), oldPos)) {
            // An outflow within the balance relieves the cost at its average: 1000 with a cost of
            // 1100, less 400, leaves 600 and 1100 x 0.6 = 660. An outflow larger than the balance
            // turns the row over, so its own base amount is booked instead.
            if (std::fabs(oldPos) < std::fabs(loc.ToDouble()))
                SeTFld(ppof::Cost, Variant(cost + amt));  // the outflow exceeds the balance
            else if (std::fabs(oldPos) < 0.001)
                SeTFld(ppof::Cost, Variant(Currency()));
            else
                SeTFld(ppof::Cost, Variant(cost * std::fabs(position / oldPos)));  // average-cost relief
        } else {
            // Here the outflow deepens an overdraft, so there is no average to relieve and the
            // cost grows with it.
            SeTFld(ppof::Cost, Variant(cost + amt));
        }
    } else {
        // Accrued income counts in the value of base cash but not in its cost.
        SeTFld(ppof::Value, Variant(balance + TFldValue(ppof::Accrued).AsCurrency()));
        SeTFld(ppof::Cost, Variant(balance));
        SeTFld(ppof::XRate, Variant(1.0));
    }
    SeTFld(ppof::MktPrice, Variant(1.0));
}

// Adds the ACL transactions from BaseDate up to the row's date to the accrued fields of the rows
// they belong to, and creates a row where the symbol has none. The amounts are added to what is
// stored, so a second run over the same transactions would count them twice.
void TPPOrec::ApplyACLtacAccruals(TDateTime BaseDate, bool ForeignCashAcctg, std::string_view BaseCurrency) {
    if (!IsOnRecord()) return;
    TFsvOps& ops = FsvOpsOf(*this);
    // Account and date are read up front, because the filtering and appending below move this
    // record off its starting row.
    const std::string account = TrimmedText(*this, ppof::ClientAccountNumber);
    const TDateTime endDate = TFldValue(ppof::Date).AsDate();
    const std::string baseCurrency = Trim(BaseCurrency);
    auto trs = ops.GetPTRRecsForDateRange(account, "", TacSet{Tacs().ACL}, BaseDate, endDate,
                                          "PTR_Symbol,PTR_LocalAmt,PTR_XRate,PTR_Amount,PTR_ProgCtrlBits,"
                                          "PTR_TransCurrency");
    if (!trs) return;
    int count = 0;
    for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) {
        std::string sym = TrimmedText(*trs, ptrf::Symbol);
        std::string trCur;
        if (ForeignCashAcctg && !baseCurrency.empty() && !SameText(sym, "(CASH)") && !SameText(sym, baseCurrency)) {
            trCur = TrimmedText(*trs, ptrf::TransCurrency);
            TPFXcalcs* engine = ops.PFXcalcs();
            // Without an engine the security's currency stays blank, which fails the test below,
            // and the accrual remains with its security.
            const std::string secCur =
                engine ? Trim(engine->GetSLFValue(sym, slff::Currency, Variant("")).AsString()) : std::string();
            // An accrual in a third currency is that currency's cash.
            if (!trCur.empty() && !secCur.empty() && trs->GetCtrlBit(kTrnBitForeignCash) &&
                !SameText(trCur, baseCurrency) && !SameText(trCur, secCur) && !ContainsText(trCur, "(CAS"))
                sym = trCur;
        }

        // Narrows the record to the rows of this symbol, so an empty result means that a row must
        // be created. The filter is taken off at the end of each pass; otherwise the next symbol
        // would be searched within this one's rows.
        PushFilter(BuildFieldCondition(rt::PPO, ppof::Symbol, kSqlOpEquals, sym));
        if (EoforEmpty()) {
            FsAppend();
            InitializeNotNullFlds(account, endDate, sym, 20);
            // The two names are equal only if the accrual was redirected above, so the new row
            // becomes a foreign cash row. Other new rows keep type 20.
            if (ForeignCashAcctg && !SameText(sym, baseCurrency) && sym == trCur) {
                SeTFld(ppof::RType, Variant(15));
                SeTFld(ppof::CashMargin, Variant("C"));
            }
        }
        FsEdit();
        const Currency accrued = TFldValue(ppof::Accrued).AsCurrency() + trs->TFldValue(ptrf::Amount).AsCurrency();
        SeTFld(ppof::Accrued, Variant(accrued));
        const Currency local = trs->TFldValue(ptrf::LocalAmt).AsCurrency();
        // A local amount is added to the running total. Without one, the total is derived from the
        // whole base accrual, so it is set and not added: 110 at a rate of 1.1 gives 100. With no
        // usable rate the local amount stays as it is.
        if (!local.IsZero())
            PpoAddTo(*this, ppof::LocalAccrued, local);
        else if (const double xrate = TFldValue(ppof::XRate).AsDouble(); xrate > 0.00001)
            SeTFld(ppof::LocalAccrued, Variant(accrued / xrate));
        const double position = TFldValue(ppof::Position).AsDouble();
        SeTFld(ppof::Value, Variant(Currency::FromDouble(position) + accrued));
        // The bit marks the accrual as a balance to be kept, which the accrual computation
        // respects. It is switched on here but not off, so a smaller amount leaves an earlier mark
        // in place.
        if (accrued.Abs() >= kPpoAccruedToKeep) SetCtrlBit(kPpoBitAccrualBalance, true);
        ++count;
        // A row that exists only for its accrual has no shares and so carries no cost.
        if (std::fabs(position) < 0.001) {
            SeTFld(ppof::LocCost, Variant(Currency()));
            SeTFld(ppof::Cost, Variant(Currency()));
        }
        // Posted while the filter still holds the record on this row; removing the filter may move
        // it.
        FsPost();
        PopFilter(true);
    }
    if (count > 0) ops.Progress("ApplyACLtacAccruals done. ct=" + std::to_string(count));
}

// Replaces the row's cost with what its open lots add up to, whatever the cumulation had booked.
// Unlike the cumulation methods it posts the row itself.
void TPPOrec::RecalcPositionCost() {
    if (!IsOnRecord()) return;
    TCostCalcs& calcs = JobCostCalcs("the position in " + TrimmedText(*this, ppof::Symbol));
    Currency netOpen, netLocal;
    {
        // No transaction is named here: sequence 0 goes in together with this row, so the basis is
        // that of the position and not of one close. The modes are the reverse of those used for a
        // closing transaction.
        const TCostCalcsModes modes(calcs, true, false);
        calcs.CalcTaxBasis(0, netOpen, netLocal, this, rt::PPO, false);
    }
    // The edit starts only after the calculation has returned, so an exception from it leaves the
    // row unchanged and not in edit state.
    FsEdit();
    SeTFld(ppof::LocCost, Variant(netLocal));
    SeTFld(ppof::Cost, Variant(netOpen));
    FsPost();
}

}  // namespace qv
