// The wash-sale rule: a close at a loss with replacement shares bought within the account's window
// before or after it has the loss disallowed to the extent of those shares. The sale's basis drops by
// the disallowed amount, its lots are marked, and a carry-forward transaction ("WCF") dated on the
// replacement purchase records the amount so that the replacement lot's basis rises when it is sold.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/fsv_CostB_util.h"
#include "engine/fsv_CostCalcs.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "foundation/QVUtils.h"
#include "foundation/fs_Fins.h"
#include "foundation/fs_Fins_calendar.h"
#include "platform/db/Dialect.h"
#include "records/fsv_ATXrec.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ATXfields.h"
#include "schema/fsv_PTRfields.h"

namespace qv {

namespace {

constexpr std::string_view kWashPrefix = "Wash Carryfwd_";
constexpr std::string_view kWashMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";

const TacSet& WsCarryForwardTacs() {
    static const TacSet set = [] {
        TacSet s;
        s.Include(LotTacCodes().CBA);
        s.Include(LotTacCodes().WCF);
        return s;
    }();
    return set;
}

bool WsIsCarryForwardTac(TacNum tac) { return tac == LotTacCodes().CBA || tac == LotTacCodes().WCF; }

TDateTime WsDay(TDateTime d) { return std::floor(d); }
int WsWholeDays(TDateTime from, TDateTime to) { return static_cast<int>(WsDay(to) - WsDay(from)); }

// The matched shares as the description carries them: "." and up to 15 significant digits, never an
// exponent, so that the reader (digits, signs and ".") takes the same value back and a rerun writes
// the same text.
std::string WsQtyText(double q) {
    if (!std::isfinite(q) || q == 0) return "0";
    const int intDigits = static_cast<int>(std::floor(std::log10(std::abs(q)))) + 1;
    const int decimals = std::clamp(15 - intDigits, 0, 20);
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

bool WsIsIdChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the description names the wash id as a whole: "240402_1" is not the id of "240402_1Z".
bool WsNamesWashId(std::string_view desc, std::string_view id) {
    if (id.empty()) return false;
    for (std::size_t at = desc.find(id); at != std::string_view::npos; at = desc.find(id, at + 1)) {
        const std::size_t end = at + id.size();
        if ((at == 0 || !WsIsIdChar(desc[at - 1])) && (end == desc.size() || !WsIsIdChar(desc[end]))) return true;
    }
    return false;
}

double WsSharesIn(std::string_view desc) {
    int error = 0;
    const double q = ParseNumberAfterKeyword("Q=", desc, error);
    return error == 0 ? q : 0;
}

// What a carry-forward's description says.
struct TWsCarryForward {
    bool Ok = false;
    std::string SaleId;
    TDateTime SaleDate = 0;
    TDateTime PurchaseDate = 0;
    double Q = 0;
    int Days = 0;
};

TWsCarryForward WsReadCarryForward(std::string_view desc) {
    TWsCarryForward cf;
    const std::size_t at = desc.find(kWashPrefix);
    if (at == std::string_view::npos) return cf;
    const std::size_t sale = at + kWashPrefix.size();
    const std::size_t dash = desc.find('-', sale);
    if (dash == std::string_view::npos) return cf;
    cf.SaleId = std::string(desc.substr(sale, dash - sale));
    cf.SaleDate = ParseDateWithFormat(desc.substr(sale, 6), "YYMMDD", kWashMonths, 0);
    cf.PurchaseDate = ParseDateWithFormat(desc.substr(dash + 1, 6), "YYMMDD", kWashMonths, 0);
    cf.Q = WsSharesIn(desc);
    int error = 0;
    cf.Days = static_cast<int>(std::trunc(ParseNumberAfterKeyword("Days=", desc, error)));
    if (error != 0) cf.Days = 0;
    cf.Ok = cf.SaleDate > 0 && cf.PurchaseDate > 0;
    return cf;
}

// The wash id text of a close, whether or not it has its id yet; the close is left as it is.
std::string WsIdOf(const TTransRec& Close) {
    TTransRec copy = Close;
    AssignWashSaleId(copy);
    return copy.GetDateWashIdStr();
}

// Whether the rule is tested for this close at all (a loss is still to be seen).
bool WsRuleApplies(const TOpenLotList& L, const TTransRec& Close) {
    const TEngineCostCalcs* c = L.CCalc;
    return c && !c->IsRptCostBasis && c->WashRuleOn() && !c->CBIsTaxDeferred && !c->CBNoTaxComputations &&
           c->ATXrecs && !c->ATXrecs->IsEmpty() && L.RecType == 12 && Close.TAC != LotTacCodes().CIL &&
           Close.Lot != kLotReversal && Close.Lot != kLotAny && Close.TradePrc > 0;
}

}  // namespace

void TOpenLotList::CalcWashSaleAdjustments(TTransRec& Close, Currency& NetOpenCost, Currency& NetLocCost,
                                           double /*Position*/) {
    if (!WsRuleApplies(*this, Close) || !CBTransList) return;
    const bool cashOut = IsTacCashOut(Close.TAC) && !IsTacShortOrBorrow(Close.TAC);
    const Currency proceeds = cashOut ? -Close.Amount : Close.Amount;
    const Currency loss = proceeds - NetOpenCost;
    if (loss > Currency()) return;

    if (cDebugLevel > 0) DebugTrace(" CalcWashSaleAdjustments ");
    TATXrec& atx = *CCalc->ATXrecs;
    if (!atx.GoToATXrec(Close.Date, CCalc->CBSecType)) return;
    const int windowDays = atx.TFldValue(atxf::WashLossDays).AsInteger();
    const TDateTime closeDay = WsDay(Close.Date);
    WashStart_ = closeDay - windowDays;
    WashEnd_ = closeDay + windowDays;
    TCBTransList& trans = *CBTransList;
    const TPFXcalcs* engine = CCalc->FsvOps.PFXcalcs();
    const double zeroQty = engine ? engine->MinPositionSize : 0.000001;

    // Shares held before the window: the balance of the last stored row by then (carry-forwards and
    // rows made in memory carry none).
    double washed = 0;
    double held = 0;
    for (int i = 0; i < trans.Count(); ++i) {
        const TTransRec& tr = trans[i];
        if (WsDay(tr.Date) <= WashStart_ && tr.OrigSeqNum >= 0 && tr.TAC != LotTacCodes().WCF) held = tr.ShareBalance;
    }
    double running = held;

    AssignWashSaleId(Close);
    const std::string saleId = Close.GetDateWashIdStr();

    // The carry-forwards an earlier computation of this sale left are made again below.
    for (int i = trans.Count() - 1; i >= 0; --i) {
        TTransRec& tr = trans[i];
        if (&tr == &Close || WsDay(tr.Date) > WashEnd_ || !WsIsCarryForwardTac(tr.TAC)) continue;
        if (!WsNamesWashId(tr.Description, saleId)) continue;
        // The lots and the replay cursor must not keep the freed transaction.
        for (auto& lot : Lots)
            if (lot->OpenTrRec == &tr) lot->OpenTrRec = nullptr;
        if (CBtmpRec == &tr) CBtmpRec = nullptr;
        if (PrevCloseRec == &tr) PrevCloseRec = nullptr;
        trans.Remove(&tr);
    }

    const double closeQty = Close.Quantity;
    const double absCloseQty = std::abs(closeQty);
    const double closePrice = closeQty != 0 ? proceeds.ToDouble() / absCloseQty : 0;
    int first = 0;
    while (first < trans.Count() && WsDay(trans[first].Date) < WashStart_) ++first;
    TDateTime splitDay = -1;
    double preSplitRunning = 0, preSplitHeld = 0, splitQty = 0;
    // Carry-forwards appended meanwhile go to the end; the transactions themselves stay where they are.
    for (int i = first; i < trans.Count(); ++i) {
        TTransRec& c = trans[i];
        if (WsDay(c.Date) > WashEnd_ || washed >= absCloseQty) break;
        double matched = 0;
        AssignWashSaleId(c);
        const double fraction = GetWashedFraction(c);
        bool purchase = c.TAC != LotTacCodes().RCV && !IsTacSplit(c.TAC) && !WsIsCarryForwardTac(c.TAC) &&
                        c.Quantity != 0 && !c.Amount.IsZero() && c.Lot != kLotReversal && c.Quantity * closeQty < 0 &&
                        fraction < 1 && fraction * c.Quantity <= absCloseQty;
        // Shares bought before the sale replace sold ones only when shares were held before them.
        if (purchase && WsDay(c.Date) <= closeDay && std::abs(held) < zeroQty) {
            held += c.Quantity;
            purchase = false;
        }
        if (purchase) {
            if (closeQty != 0) {
                for (auto& p : Lots) {
                    TOpenLot& lot = *p;
                    matched = 0;
                    if (!(loss < Currency()) || lot.LotQty == 0) continue;
                    const double lossPerShr = closePrice - lot.LotCost.ToDouble() / std::abs(lot.LotQty);
                    if (lossPerShr >= 0) continue;
                    lot.WashDaysAdj = -WsWholeDays(lot.Date, Close.Date);
                    AddWashCarryForward(c, lot, washed, matched, -lossPerShr, NetOpenCost, NetLocCost);
                    const double signedMatched = c.Quantity < 0 ? -matched : matched;
                    if (WsDay(c.Date) <= closeDay && matched > 0)
                        held = (c.Quantity - signedMatched) + (held - signedMatched);
                    // A purchase used up replaces no more; the next one may replace the rest of the sale.
                    if (matched >= std::abs(c.Quantity)) break;
                }
            }
        }
        if (IsTacSplit(c.TAC)) {
            // The split rows of a day scale the shares held once, by all of them: a split entered as the
            // whole position out and the new one in would otherwise leave nothing held after the first row.
            if (WsDay(c.Date) != splitDay) {
                splitDay = WsDay(c.Date);
                preSplitRunning = running;
                preSplitHeld = held;
                splitQty = 0;
            }
            splitQty += c.Quantity;
            if (std::abs(preSplitRunning) > 0.000001 && preSplitRunning + splitQty != 0)
                held = (preSplitRunning + splitQty) * preSplitHeld / preSplitRunning;
        }
        running += c.Quantity;
    }
}

void TOpenLotList::AddWashCarryForward(TTransRec& Purchase, TOpenLot& Lot, double& WashedShrs, double& MatchedShrs,
                                       double LossPerShr, Currency& NetOpenCost, Currency& NetLocCost) {
    if (!CloseTr || !CBTransList) return;
    const TTransRec& close = *CloseTr;
    const double used = std::min(GetWashedFraction(Purchase), 1.0);
    // Shares as magnitudes: a cover's short lots and its replacement short sale are negative.
    MatchedShrs = std::min(std::abs(Lot.LotQty) - Lot.WashedShrs, std::abs(Purchase.Quantity) * (1 - used));
    if (std::abs(MatchedShrs) <= 0.0001) return;
    WashedShrs += MatchedShrs;
    Lot.WashedShrs += MatchedShrs;

    const Currency amount = RoundCurrencyTo(Currency::FromDouble(LossPerShr * MatchedShrs), CCalc->CBAmtDecimalPlaces);
    NetOpenCost -= amount;
    Lot.WashCostAdj += amount;
    if (Purchase.Xrate > 0) NetLocCost -= Currency::FromDouble(amount.ToDouble() / Purchase.Xrate);

    AssignWashSaleId(Purchase);
    if (amount.Abs() <= Currency::FromRaw(100) ||
        WashRecExists(WsCarryForwardTacs(), Purchase.Lot, amount, Purchase.Date))
        return;

    const int days = WsWholeDays(Lot.Date, close.Date);
    // The description from the sale id to the matched shares: what finds the stored row again.
    const std::string key =
        close.GetDateWashIdStr() + "-" + Purchase.GetDateWashIdStr() + " Q=" + WsQtyText(MatchedShrs);
    auto cf = std::make_unique<TTransRec>(RecType, CCalc->CBSecCurrency, CCalc->CBForeignCashAcctg,
                                          CCalc->CBOptionType);
    cf->Date = WsDay(Purchase.Date);
    cf->CostDate = cf->Date;
    cf->TAC = LotTacCodes().WCF;
    cf->Symbol = Purchase.Symbol;
    cf->Lot = Purchase.Lot;
    cf->Amount = amount;
    cf->AuxBase = amount;
    cf->Xrate = close.Xrate > 0 ? close.Xrate : 1.0;
    cf->LocalAmt = Currency::FromDouble(amount.ToDouble() / cf->Xrate);
    cf->ManualEstTaxes = true;
    cf->Description = std::string(kWashPrefix) + key + " Days=" + std::to_string(days);
    TTransRec& made = *CBTransList->Append(std::move(cf));
    Lot.WashDaysAdj = -days;
    ++WashRecCt;
    if (RecType != 12) return;

    // The stored row of this sale, purchase and share count, updated in place on a rerun. The id texts
    // of two sales of a day can agree, so the account, sub-account and symbol are matched too; the
    // pattern's "_" matches only itself.
    TFsvWhere where(12);
    where.AddTyped(ptrf::ClientAccountNumber, ftString, "=", CCalc->CBAccount);
    where.AddTyped(ptrf::Symbol, ftString, "=", Purchase.Symbol);
    if (CCalc->CBAcctIDActive && !CCalc->CBAcctId.empty())
        where.AddTyped(ptrf::AcctID, ftString, "=", CCalc->CBAcctId);
    where.AddTacs(ptrf::TAC, WsCarryForwardTacs());
    where.AddDate(ptrf::Date, ">=", made.Date);
    where.AddDate(ptrf::Date, "<", made.Date + 1);
    where.AddTyped(ptrf::Description, ftString, "Like", "%" + Dialect::LikeEscaped(key) + "%");
    auto rows = where.Open(&CCalc->FsvOps, TRecClass::PTRrec, "*");
    if (rows->IsOnRecord()) rows->FsFirst();
    else rows->FsAppend();
    made.TranRecToDSrec(CCalc->CBAccount, CCalc->CBAcctId, *rows);
    if (rows->State() == dsEdit || rows->State() == dsInsert) rows->Post();
    rows->NeedToPost = false;
    // Figures made from a report's foreign-cash moves must not reach the stored rows.
    if (CCalc->AllowWashRec && !CCalc->FsvOps.PTROverlaid(CCalc->CBAccount)) rows->UpdateBatch();
}

double TOpenLotList::GetWashedFraction(TTransRec& Purchase) {
    if (std::abs(Purchase.Quantity) <= 0.001 || !CloseTr) return 0;
    const std::string purchaseId = Purchase.GetDateWashIdStr();
    const std::string saleId = CloseTr->GetDateWashIdStr();
    const TDateTime upper = WsDay(Purchase.Date) >= WsDay(CloseTr->Date) ? WashEnd_ : WsDay(CloseTr->Date);
    // Only what other matches took of this purchase: this sale's matches of other purchases leave it whole.
    const auto names = [&](std::string_view desc) { return WsNamesWashId(desc, purchaseId); };
    const auto ofThisSale = [&](std::string_view desc) { return WsReadCarryForward(desc).SaleId == saleId; };
    const bool fromTable = Purchase.Lot > 0 || Purchase.Lot == kLotSpecific;
    double shares = 0;
    if (fromTable) {
        // The table still holds this sale's rows of an earlier run, which this run makes again; what this
        // run has matched so far is in the list.
        auto rows = CCalc->FsvOps.GetPTRRecsForDateRange(CCalc->CBAccount, Purchase.Symbol, WsCarryForwardTacs(),
                                                          WashStart_, upper, "PTR_Sequence,PTR_Date,PTR_Description");
        for (rows->FsFirst(); !rows->EoforEmpty(); rows->Next()) {
            const std::string desc = rows->TFldValue(ptrf::Description).AsString();
            if (names(desc) && !ofThisSale(desc)) shares += WsSharesIn(desc);
        }
    }
    if (CBTransList) {
        for (const auto& p : CBTransList->Items) {
            const TTransRec& tr = *p;
            if (!WsIsCarryForwardTac(tr.TAC) || WsDay(tr.Date) < WashStart_ || WsDay(tr.Date) > upper) continue;
            if (!names(tr.Description) || (fromTable && !ofThisSale(tr.Description))) continue;
            shares += WsSharesIn(tr.Description);
        }
    }
    return shares / std::abs(Purchase.Quantity);
}

bool TOpenLotList::WashRecExists(const TacSet& Tacs, std::int32_t Lot, Currency Amount, TDateTime Date) const {
    if (!CBTransList) return false;
    for (int i = CBTransList->Count() - 1; i >= 0; --i) {
        const TTransRec& tr = (*CBTransList)[i];
        if (WsDay(tr.Date) == WsDay(Date) && tr.Lot == Lot && Tacs.Has(tr.TAC) &&
            (tr.Amount - Amount).Abs() < Currency::FromRaw(100))
            return true;
    }
    return false;
}

void TOpenLotList::ApplyWashCarryForward(TTransRec& T) {
    if (!CloseTr) return;
    const TTransRec& close = *CloseTr;
    const TWsCarryForward cf = WsReadCarryForward(T.Description);
    if (!cf.Ok) return;
    // The close's own carry-forward, while the rule runs for it, is dropped and made again after the
    // relief: marking the sold lots with it first would leave their shares matched, so a rerun would
    // neither match them again nor lower the basis as the first run did.
    if (WsRuleApplies(*this, close) && cf.SaleId == WsIdOf(close)) return;

    const TDateTime closeDay = WsDay(close.Date);
    if (closeDay <= cf.PurchaseDate) {
        // The close is the sale: its sold lot takes the carry-forward's marks.
        if (std::abs(cf.Q) <= 0 || closeDay != cf.SaleDate) return;
        for (auto& p : Lots) {
            TOpenLot& lot = *p;
            if (!(lot.OpTr_Quantity * close.Quantity < 0) || WsDay(lot.Date) + cf.Days != cf.SaleDate) continue;
            const double opening = std::abs(lot.OpTr_Quantity);
            const double r = opening <= std::abs(cf.Q) && std::abs(cf.Q) > 0.00001 ? opening / std::abs(cf.Q) : 1;
            lot.WashedShrs = cf.Q;
            lot.WashDaysAdj = -cf.Days;
            lot.WashCostAdj = Currency::FromDouble(T.Amount.ToDouble() * r);
            return;
        }
        return;
    }
    // A later sale of the replacement shares: the lots of the purchase carry the disallowed loss.
    for (auto& p : Lots) {
        TOpenLot& lot = *p;
        const TDateTime day = WsDay(lot.Date);
        if (day != WsDay(T.Date) && day != cf.SaleDate - cf.Days) continue;
        if (!LotMethodsCompatible(lot.OPLot, T.Lot) || lot.RemQty == 0) continue;
        const double rem = std::abs(lot.RemQty);
        const double r = rem <= std::abs(cf.Q) && std::abs(cf.Q) > 0.0001 ? rem / std::abs(cf.Q) : 1;
        lot.WashDaysAdj = cf.Days;
        // WashCostAdj is added to a lot's gain: the disallowed loss on a sold lot, minus it on a replacement lot.
        lot.WashCostAdj = -(day == cf.PurchaseDate ? T.Amount : Currency::FromDouble(T.Amount.ToDouble() * r));
    }
}

}  // namespace qv
