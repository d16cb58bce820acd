// The relief of the open lots by one close: average-cost pooling, the netting of earlier disposals,
// the cost-basis adjustments carried by adjustment lots, the FIFO or LIFO relief of the close, and
// each lot's gain, holding class and estimated tax.
#include <cmath>

#include "engine/fsv_CostB_util.h"
#include "engine/fsv_CostCalcs.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_period.h"
#include "records/fsv_ATXrec.h"

namespace qv {

namespace {

// Both ends count: -9 and -4 are averaged, while -10 and -3 are not.
bool IsAvgFamily(std::int32_t Lot) { return Lot >= -9 && Lot <= -4; }

bool SameDay(TDateTime a, TDateTime b) { return std::floor(a) == std::floor(b); }

// A lot opened by an earlier sale or delivery (or anything on the close's side) that is netted
// against the acquisitions before the close is relieved.
bool IsDisposal(const TOpenLot& lot, double CloseQty) {
    // The sign is tested along with the code, so a closing code whose quantity runs against its
    // usual direction is not caught by this first test.
    const double q = lot.OpTr_Quantity;
    if (IsTacClosesLot(lot.OPTAC) && ((IsTacSharesOut(lot.OPTAC) && q < 0) || (IsTacSharesIn(lot.OPTAC) && q > 0)))
        return true;
    // With a close of -100, a lot of -30 is a disposal and a lot of +50 is not. A zero quantity on
    // either side never matches here.
    return q != 0 && CloseQty != 0 && Sign(q) == Sign(CloseQty);
}

}  // namespace

// Works in three steps that must keep their order: averaging rewrites each lot's RemCost,
// RelieveLots turns RemCost into LotQty and LotCost, and the last loop computes gain and tax from
// those two. Returns the relieved cost in base currency and sets NetLocCost to the local one.
// Without a close, or for a DLV of zero quantity, both are zero and the lots stay untouched.
Currency TOpenLotList::CalcNetOpenCost(Currency& NetLocCost, bool ForTaxLots) {
    NetLocCost = Currency();
    if (!CloseTr) return Currency();
    const TTransRec& close = *CloseTr;
    const LotTacs& t = LotTacCodes();
    if (close.TAC == t.DLV && close.Quantity == 0) return Currency();
    if (cDebugLevel > 0) DebugTrace(" CalcNetOpenCost start");

    const double closeQty = close.Quantity;
    if (AvgOn || IsAvgFamily(close.Lot)) {
        double pos = 0, cost = 0, loc = 0;  // currency units
        for (const auto& lot : Lots) {
            const double q = lot->RemQty;
            const double absRate = std::fabs(lot->OpXRate);
            // The rate is base per local unit, so its inverse converts cost to local. A rate near
            // zero counts as 1 to avoid the division.
            const double k = absRate > 0.000001 ? 1.0 / absRate : 1.0;
            const bool acquiring = Sign(q) * Sign(closeQty) < 0 || (closeQty == 0 && !IsTacClosesLot(lot->OPTAC)) ||
                                   (lot->OPTAC == t.DLV && q > 0);
            if (acquiring) {
                cost += lot->RemCost.ToDouble();
                if (absRate > 0.0001) loc += lot->RemCost.ToDouble() * k;
            } else if (Sign(q) != Sign(pos) && std::fabs(q) > 0.0001) {
                // A reduction within the position leaves the average unchanged: with pos 100, cost
                // 1000 and q -40, the factor is 1 - 0.4 and cost becomes 600 for 60 shares.
                if (std::fabs(pos) >= std::fabs(q)) {
                    cost *= 1 + q / pos;
                    loc *= 1 + q / pos;
                } else {
                    // The lot crosses zero, so only the part beyond the old position keeps cost:
                    // with pos 100, q -150 and RemCost -1500, cost becomes -1500 * -50 / -150 =
                    // -500.
                    cost = lot->RemCost.ToDouble() * (q + pos) / q;
                    loc = cost * k;
                }
            } else if (cDebugLevel > 0) {
                DebugTrace(" TOpenLotList: not opposite signs");
            }
            pos += q;
            // A flat position drops its cost, so that no residue enters the average of the next
            // holding.
            if (std::fabs(pos) < 0.001) cost = loc = 0;
        }
        AvgXrate = std::fabs(loc) > 0.001 ? std::fabs(cost) / std::fabs(loc) : 1.0;
        // Disposals are repriced too, so the lots still sum to cost: 60 shares costing 600 give a
        // lot of 100 a cost of 1000 and a disposal of -40 a cost of -400, which the netting then
        // takes out.
        if (std::fabs(pos) > 0.0001)
            for (auto& lot : Lots) lot->RemCost = Currency::FromDouble(lot->RemQty / pos * cost);
    }

    const Currency net = RelieveLots(NetLocCost, ForTaxLots);

    TATXrec* atx = CCalc->ATXrecs.get();
    const std::uint8_t decimals = CCalc->CBAmtDecimalPlaces;
    Currency proceeds = t.Fees.Has(close.TAC) ? -close.Amount : close.Amount - close.AccruedInt;
    proceeds += close.GetNonLocalTaxWH();
    // A tax typed in as 0 means no gain, unless the basis is the custodian's.
    const bool noGain = close.EstTaxes.IsZero() && close.ManualEstTaxes && !close.IsCustodianCost;
    for (auto& lot : Lots) {
        lot->CPIfactor = 1.0;
        // A lot dated on the day of the close, or after it, counts as held for zero months.
        int hold = std::max(0, MonthsBetweenDates(lot->Date, close.Date - 1));
        lot->HoldCategory = atx ? atx->GetHoldCategory(close.Date, CCalc->CBSecType, hold) : 0;
        if (close.TAC == t.BYC) {
            lot->HoldCategory = 0;
            hold = 0;
        }
        // Each lot gets its part of the proceeds less its adjusted cost. For a close of -100 with
        // proceeds 1200, a lot with LotQty 40, LotCost 300 and WashCostAdj 50 gains 480 - 250 =
        // 230. A negative WashCostAdj raises the cost instead.
        if (std::fabs(closeQty) > 0.0001)
            lot->CapGain = Currency::FromDouble(-(lot->LotQty / closeQty) * proceeds.ToDouble() -
                                                lot->CPIfactor * (lot->LotCost - lot->WashCostAdj).ToDouble());
        if (noGain) lot->CapGain = Currency();
        lot->CapGain = RoundCurrencyTo(lot->CapGain, decimals);
        if (atx) {
            const double rate =
                atx->GetEffectiveTaxRate(close.Date, CCalc->CBSecType, close.TAC, hold, CCalc->CBFedTRfactor,
                                         CCalc->CBLocTRfactor, CCalc->CBIncType, CCalc->CBIsTaxDeferred);
            // Taken from the gain after zeroing and rounding, so a gain forced to zero also
            // estimates no tax.
            lot->FCestTaxes = RoundCurrencyTo(lot->CapGain * rate, decimals);
        }
    }
    if (cDebugLevel > 0) DebugTrace(" CalcNetOpenCost End");
    return net;
}

// Consumes RemQty and RemCost in two passes, the earlier disposals and then the close, and leaves
// in LotQty and LotCost what the close took from each lot it reached. The lots are changed in
// place, so a second call would start from what this one left.
Currency TOpenLotList::RelieveLots(Currency& NetLocCost, bool ForTaxLots) {
    NetLocCost = Currency();
    if (!CloseTr) return Currency();
    const TTransRec& close = *CloseTr;
    const LotTacs& t = LotTacCodes();
    const double closeQty = close.Quantity;
    const int n = Count();
    // The second pass resets only the lots it reaches. This also clears the netting figures of
    // lots behind the point where it stops.
    const bool clearNetted = ForTaxLots || close.IsTmpTR;

    // Earlier disposals first take their shares from the lots before the close (or, LIFO, from the
    // latest before them), and adjustment lots spread their amounts.
    for (int i = 0; i < n; ++i) {
        TOpenLot& disp = *Lots[static_cast<std::size_t>(i)];
        if (!IsDisposal(disp, closeQty)) {
            // Applied at its place in the list, so disposals further on take the adjusted cost and
            // those already netted do not.
            if (!disp.AdjCostAmt.IsZero() && disp.OpenTrRec) ApplyCostAdjustment(*disp.OpenTrRec);
            continue;
        }
        double c = disp.RemQty;
        const TTransRec* dtr = disp.OpenTrRec;
        // c keeps the disposal's sign and moves towards zero as lots are used.
        for (int j = LifoOn ? i - 1 : 0; j >= 0 && j < n && std::fabs(c) > 0.00001; j += LifoOn ? -1 : 1) {
            TOpenLot& lot = *Lots[static_cast<std::size_t>(j)];
            // A disposal takes from holdings on the other side only: never from itself or another sale.
            if (j == i || Sign(lot.RemQty) * Sign(c) >= 0) continue;
            if (!LotMethodsCompatible(disp.OPLot, lot.OPLot)) continue;
            const double ratio = std::fabs(c) / std::fabs(lot.RemQty);
            if (ratio >= 1) {
                // The lot is used up and the rest goes on to the next one: c of -150 against 100
                // shares leaves -50.
                lot.LotCost = lot.RemCost;
                lot.LotQty = lot.RemQty;
                c += lot.RemQty;
                lot.RemQty = 0;
                lot.RemCost = Currency();
            } else {
                // Cost follows shares by default: 30 of 100 shares take 30% of RemCost. A basis
                // named by the disposal replaces only this cost, while the share count still
                // follows ratio.
                Currency k = lot.RemCost * ratio;
                if (!AvgOn && dtr && dtr->AuxDate > 0 && SameDay(lot.Date, dtr->AuxDate)) {
                    // The disposal names the basis it took from this lot.
                    if (dtr->TAC == t.DLV && dtr->AuxBase < Currency())
                        k = -dtr->GetBaseCurrAuxAmt();
                    else if (IsTacClosesLot(dtr->TAC) && dtr->AuxBase > Currency() &&
                             (dtr->ManualAuxBase || dtr->IsCustodianCost))
                        k = dtr->GetBaseCurrAuxAmt();
                }
                // Must be computed before RemQty is reduced on the next line.
                const double relieved = lot.RemQty * ratio;
                lot.RemQty *= 1 - ratio;
                lot.RemCost -= k;
                lot.LotCost = k;
                lot.LotQty = relieved;
                c = 0;
            }
            if (clearNetted) {
                lot.LotQty = 0;
                lot.LotCost = Currency();
            }
        }
        // The emptied disposal is skipped when the close is relieved, so its shares are not
        // counted twice.
        disp.RemQty = 0;
        disp.RemCost = Currency();
    }

    // Then the close itself.
    double e = closeQty;
    Currency relievedCost;
    for (int i = LifoOn ? n - 1 : 0; i >= 0 && i < n; i += LifoOn ? -1 : 1) {
        TOpenLot& lot = *Lots[static_cast<std::size_t>(i)];
        // LIFO and tax-lot runs go on after the close is filled, so that the remaining lots get
        // LotQty and LotCost reset; with e at zero they give up nothing.
        if (std::fabs(e) < 0.0001 && !LifoOn && !ForTaxLots) break;
        lot.LotCost = Currency();
        lot.LotQty = 0;
        if (std::fabs(lot.RemQty) < 0.0001) continue;
        // Shares acquired after the close are never what it sold.
        if (lot.Date > CCalc->CBFetchEndDate) {
            // LIFO meets the latest lots first and must step past them. FIFO can stop instead,
            // which relies on the lots being in date order.
            if (LifoOn) continue;
            break;
        }
        // After averaging, one common rate applies to all lots. A rate that is not positive counts
        // as 1.
        double x = AvgOn ? AvgXrate : lot.OpXRate;
        if (!(x > 0)) x = 1.0;
        // e and RemQty have opposite signs, so adding e shrinks the lot. With e -30 against 100
        // shares costing 1000, k is -300: the lot keeps 70 shares at 700, and LotQty is 30 with
        // LotCost 300.
        if (std::fabs(e) < std::fabs(lot.RemQty)) {
            const Currency k = lot.RemCost * (e / lot.RemQty);
            NetLocCost -= k / x;
            relievedCost -= k;
            lot.RemCost += k;
            lot.RemQty += e;
            lot.LotCost = -k;
            lot.LotQty = -e;
            e = 0;
        } else {
            // The whole lot goes, and e carries the unfilled rest to the next lot.
            relievedCost += lot.RemCost;
            NetLocCost += lot.RemCost / x;
            lot.LotCost = lot.RemCost;
            lot.LotQty = lot.RemQty;
            e += lot.RemQty;
            lot.RemQty = 0;
            lot.RemCost = Currency();
        }
    }
    return relievedCost;
}

// Spreads one transaction's amount over the lots open on its date by raising or lowering RemCost;
// RemQty stays as it is. Wash carry-forwards are handed to ApplyWashCarryForward, and CMX changes
// nothing.
void TOpenLotList::ApplyCostAdjustment(TTransRec& T) {
    const LotTacs& t = LotTacCodes();
    if (!CloseTr || T.TAC == t.CMX) return;
    if ((T.TAC == t.CBA || T.TAC == t.WCF) && T.Description.find("Wash Carryfwd_") != std::string::npos) {
        ApplyWashCarryForward(T);
        return;
    }

    // The transaction's own lot bounds the position sum, supplies the split factor, and outside
    // DLV takes no share of the amount.
    int own = -1;
    for (int i = 0; i < Count() && own < 0; ++i)
        if (Lots[static_cast<std::size_t>(i)]->OpenTrRec == &T) own = i;

    // The position the adjustment was spread over.
    double pos = 0;
    if (T.Lot < 1 || T.TAC == t.RCR) {
        pos = CCalc->FsvOps.GetPortfolioPosition(CCalc->CBAccount, T.Date, T.Symbol,
                                                 CCalc->CBAcctIDActive ? CCalc->CBAcctId : "", "", "", "");
        // The account's position on that date is reduced by the transaction's own shares, leaving
        // the base it was spread over.
        if (T.TAC == t.RCR) pos -= T.Quantity;
    } else {
        for (int i = 0; i < (own < 0 ? Count() : own); ++i) {
            const TOpenLot& lot = *Lots[static_cast<std::size_t>(i)];
            if (LotMethodsCompatible(lot.OPLot, T.Lot)) pos += lot.OpTr_Quantity;
        }
    }

    // The splits since the adjustment.
    double split = 1.0;
    if (own >= 0) {
        split = Lots[static_cast<std::size_t>(own)]->SplFactor;
    } else {
        // Without an own lot, the last lot still holding shares supplies the factor.
        for (int i = Count() - 1; i >= 0; --i)
            if (Lots[static_cast<std::size_t>(i)]->RemQty != 0) {
                split = Lots[static_cast<std::size_t>(i)]->SplFactor;
                break;
            }
    }

    Currency loc;
    Currency amount =
        CalcCostAdjustment(T.TAC, T.AuxAmtLocal, loc, T.AuxXrate, T.LocalAmt, T.AuxBase, T.Amount, T.Quantity);
    if (T.TAC == t.CIL && amount == T.AuxBase) amount = -amount;

    const bool adjusts = IsTacAdjustsCostBasis(T.TAC);
    const bool zeroQtyOpen = T.Quantity == 0 && IsTacOpensLot(T.TAC);
    const bool spread = std::fabs(pos) > 0.0001;
    for (int i = 0; i < Count(); ++i) {
        TOpenLot& lot = *Lots[static_cast<std::size_t>(i)];
        // Both dates are tested because a lot's date can differ from that of the transaction that
        // opened it.
        if (lot.Date > T.Date || !lot.OpenTrRec || lot.OpenTrRec->Date > T.Date) continue;
        const bool compatible = LotMethodsCompatible(lot.OPLot, T.Lot);
        // Lots of another method are admitted only for an adjustment or DLV with Lot 0, for RCR,
        // and for an opening code without shares.
        if (!(compatible || (T.Lot == 0 && (adjusts || T.TAC == t.DLV)) || T.TAC == t.RCR || zeroQtyOpen)) continue;
        // pos is in shares of the adjustment's date and split brings it to today's: with pos 100,
        // split 2 and RemQty 50, the lot's part is 50 / 200 = 0.25.
        const double byShare = spread ? lot.RemQty / (pos * split) : 1.0;
        Currency share;
        if (T.TAC == t.DLV) {
            if (!(compatible || T.Lot == 0)) continue;
            // Without a lot number, a DLV that carries an AuxDate reaches only the lots of that
            // day.
            if (!(T.Lot > 0 || T.AuxDate == 0 || SameDay(T.AuxDate, lot.Date))) continue;
            share = T.GetBaseCurrAuxAmt();
            lot.OpTr_Commission -= T.GetBaseCurrCommis();
            lot.OpTr_AccruedInt -= T.GetBaseCurrAccrued();
            if (T.AuxDate == 0 && T.Lot < 1 && spread) share = share * byShare;
        } else {
            share = i == own ? Currency() : amount;
            if (spread && !(T.TAC == t.CIL && T.Quantity != 0)) {
                if (adjusts) {
                    // An adjustment dated after the close must not change its basis. Otherwise a
                    // lot smaller than the split-adjusted position takes its part, 20 of an amount
                    // of 80 at 0.25, and a lot covering the whole position takes it all.
                    if (T.Date > CloseTr->Date) share = Currency();
                    else if (lot.RemQty < std::fabs(pos) * std::fabs(split)) share = share * byShare;
                } else if (T.TAC == t.RCR || zeroQtyOpen) {
                    share = share * byShare;
                }
            }
        }
        lot.RemCost += share;
    }
}

}  // namespace qv
