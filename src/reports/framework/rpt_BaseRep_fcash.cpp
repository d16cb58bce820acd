// Foreign-cash moves of a group's accounts shown as currency purchases and sales for the length of
// one report fill. The moves, the split sales and the short flags live in an overlay of the run's
// facade: the family's transaction and lot reads see them, the stored table never does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "finops/TFsvOps.h"
#include "finops/TPTROverlay.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PTRrec_calc.h"
#include "reports/framework/rpt_BaseRep.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace fcash_moves {

using TRow = TPTROverlay::TRowValues;

constexpr std::size_t kCurrencyChars = 17;
const char* const kTempDescription = "**TEMP!**";

// Simple cash codes other than the currency trades themselves.
TacSet SourceTacs() {
    TacSet s;
    const TacNum bfc = TacFromCode("BFC"), sfc = TacFromCode("SFC");
    for (int n = 1; n < kTacUndefined; ++n)
        if (IsTacSimpleCash(static_cast<TacNum>(n)) && n != bfc && n != sfc) s.Include(n);
    return s;
}

int Sign(Currency c) { return c.Raw() > 0 ? 1 : (c.Raw() < 0 ? -1 : 0); }

bool IsOn(const Variant& v) { return !v.IsEmptyOrNull() && v.AsBoolean(); }

// A currency row of memory alone; amounts by the rule LocalAmt = -Quantity, Amount = LocalAmt x XRate.
TRow TempRow(std::string_view acct, TDateTime date, std::string_view currency, std::string_view tac, Currency qty,
             double xrate) {
    const Currency local = -qty;
    return TRow{{ptrf::ClientAccountNumber, Variant(acct)},
                {ptrf::Date, Variant::FromDate(date)},
                {ptrf::Symbol, Variant(currency)},
                {ptrf::Lot, Variant(kLotAverage)},
                {ptrf::TAC, Variant(tac)},
                {ptrf::Quantity, Variant(qty.ToDouble())},
                {ptrf::LocalAmt, Variant(local)},
                {ptrf::Amount, Variant(local * xrate)},
                {ptrf::TradePrc, Variant(1.0)},
                {ptrf::PriceFactor, Variant(1.0)},
                {ptrf::XRate, Variant(xrate)},
                {ptrf::Description, Variant(kTempDescription)},
                {ptrf::AccruedInt, Variant(Currency())},
                {ptrf::Commission, Variant(Currency())},
                {ptrf::IsShort, Variant(false)},
                {ptrf::TempRecord, Variant(true)},
                {ptrf::ProgCtrlBits, Variant(SetOrClearBit(0, kPtrCalcBitForeignCash, true))}};
}

// One row of a currency's walk: a stored row (Seq) or a row of memory alone (Temp, an index).
struct TWalkRow {
    TDateTime Date = 0;
    bool Stored = true;
    std::int64_t Seq = 0;
    std::size_t Temp = 0;
    std::string Acct;
    std::string Tac;
    Currency Qty;
    Currency Commission;
    double XRate = 1.0;
    bool IsShort = false;
    std::int32_t Bits = 0;
};

// The moves, split parts and flags of one account, collected before the overlay takes them.
class TAccountMoves {
public:
    TAccountMoves(TFsvOps& ops, TPTROverlay& overlay, std::string acct, TDateTime start, TDateTime end)
        : ops_(ops), overlay_(overlay), acct_(std::move(acct)), start_(start), end_(end) {}

    void Build() {
        const std::string base = Trim(ops_.GetADTData(acct_, adtf::BaseCurrency).AsString());
        std::set<std::string> currencies;  // upper case, sorted
        AddConsolidatedMoves(base, currencies);
        for (const std::string& c : currencies) FlagShortPositions(c);
        for (TRow& r : temps_) overlay_.Add(std::move(r));
    }

private:
    // Source rows become cash rows summed per currency and day (a day of several currencies keeps
    // one row for each).
    void AddConsolidatedMoves(const std::string& base, std::set<std::string>& currencies) {
        struct TSum {
            Currency Qty;
            TDateTime Date = 0;
            double XRate = 1.0;
            std::string Code;
        };
        std::map<std::pair<double, std::string>, TSum> sums;
        auto src = ops_.GetPTRRecsForDateRange(acct_, "*", SourceTacs(), start_, end_, "*");
        for (src->FsFirst(); !src->EoforEmpty(); src->Next()) {
            // A source row may carry either bit.
            if (!src->GetCtrlBit(kPtrCalcBitForeignSecurity) && !src->GetCtrlBit(kPtrCalcBitForeignCash)) continue;
            if (src->TFldValue(ptrf::Amount).AsCurrency().IsZero()) continue;
            const std::string symbol = src->TFldText(ptrf::Symbol);
            const std::string& currency = CurrencyOf(symbol);
            if (currency.empty() || SameText(currency, base)) continue;
            // A row in the currency itself already is a currency move.
            if (SameText(symbol, currency) && src->TFldValue(ptrf::Quantity).AsDouble() != 0) continue;
            currencies.insert(UpperCase(currency));
            overlay_.MarkMoved(src->TFldValue(ptrf::Sequence).AsInt64());
            const TDateTime date = src->TFldValue(ptrf::Date).AsDate();
            TSum& s = sums[{std::floor(date), UpperCase(currency)}];
            s.Qty -= src->TFldValue(ptrf::LocalAmt).AsCurrency();
            s.Date = date;
            s.XRate = src->TFldValue(ptrf::XRate).AsDouble();
            s.Code = currency;
        }
        for (const auto& [key, s] : sums) {
            if (s.Qty.IsZero()) continue;
            // Cash coming in (a positive amount, a negative quantity) is bought, as a single move is.
            temps_.push_back(TempRow(acct_, s.Date, s.Code, s.Qty.Raw() < 0 ? "BFC" : "SFC", s.Qty, s.XRate));
        }
    }

    // A security's currency, read once for each symbol of the account.
    const std::string& CurrencyOf(const std::string& symbol) {
        const std::string key = UpperCase(symbol);
        auto it = currency_of_.find(key);
        if (it == currency_of_.end())
            it = currency_of_
                     .emplace(key, Utf8Truncate(Trim(ops_.GetSLFData(symbol, slff::Currency).AsString()),
                                                kCurrencyChars))
                     .first;
        return it->second;
    }

    std::vector<TWalkRow> WalkRows(const std::string& currency) {
        std::vector<TWalkRow> rows;
        auto trs = ops_.GetPTRRecsForDateRange(acct_, currency, TacSetOf({"BUY", "SLL", "BFC", "SFC"}), start_, end_,
                                               "*");
        for (trs->FsFirst(); !trs->EoforEmpty(); trs->Next()) {
            TWalkRow w;
            w.Date = trs->TFldValue(ptrf::Date).AsDate();
            w.Seq = trs->TFldValue(ptrf::Sequence).AsInt64();
            w.Acct = trs->TFldText(ptrf::ClientAccountNumber);
            w.Tac = trs->TFldText(ptrf::TAC);
            w.Qty = Currency::FromDouble(trs->TFldValue(ptrf::Quantity).AsDouble());
            w.Commission = trs->TFldValue(ptrf::Commission).AsCurrency();
            w.XRate = trs->TFldValue(ptrf::XRate).AsDouble();
            w.IsShort = IsOn(trs->TFldValue(ptrf::IsShort));
            w.Bits = static_cast<std::int32_t>(trs->TFldValue(ptrf::ProgCtrlBits).AsInt64());
            rows.push_back(std::move(w));
        }
        for (std::size_t i = 0; i < temps_.size(); ++i) {
            const TRow& t = temps_[i];
            if (!SameText(t.at(ptrf::Symbol).AsString(), currency)) continue;
            TWalkRow w;
            w.Stored = false;
            w.Temp = i;
            w.Date = t.at(ptrf::Date).AsDate();
            w.Acct = acct_;
            w.Tac = t.at(ptrf::TAC).AsString();
            w.Qty = Currency::FromDouble(t.at(ptrf::Quantity).AsDouble());
            w.XRate = t.at(ptrf::XRate).AsDouble();
            rows.push_back(std::move(w));
        }
        // Date order; on one day the stored rows come first, as rows written later would.
        std::stable_sort(rows.begin(), rows.end(), [](const TWalkRow& a, const TWalkRow& b) {
            if (a.Date != b.Date) return a.Date < b.Date;
            if (a.Stored != b.Stored) return a.Stored;
            return a.Seq < b.Seq;
        });
        return rows;
    }

    void SetValue(const TWalkRow& w, int fld, const Variant& v) {
        if (w.Stored) overlay_.Change(w.Seq, fld, v);
        else temps_[w.Temp][fld] = v;
    }

    // The row keeps its long part; a row of memory alone takes the short part. Both carry the split's
    // counter, and the commission is shared so that the parts add up to it.
    void Split(const TWalkRow& w, const std::string& currency, Currency longPart, Currency shortPart, int counter) {
        const int sign = Sign(w.Qty);
        const Currency qtyLong = longPart * static_cast<std::int64_t>(sign);
        const Currency qtyShort = shortPart * static_cast<std::int64_t>(sign);
        const Currency commLong = w.Commission * (longPart.ToDouble() / w.Qty.Abs().ToDouble());
        const Currency commShort = w.Commission - commLong;
        SetValue(w, ptrf::Quantity, Variant(qtyLong.ToDouble()));
        SetValue(w, ptrf::IsShort, Variant(false));
        SetValue(w, ptrf::LocalAmt, Variant(-qtyLong));
        SetValue(w, ptrf::Amount, Variant((-qtyLong) * w.XRate));
        SetValue(w, ptrf::Commission, Variant(commLong));
        SetValue(w, ptrf::ProgCtrlBits, Variant(SetOrClearBit(w.Bits, kPtrCalcBitForeignCash, true)));
        SetValue(w, ptrf::TradeId, Variant(counter));
        TRow part = TempRow(w.Acct, w.Date, currency, w.Tac, qtyShort, w.XRate);
        part[ptrf::IsShort] = Variant(true);
        part[ptrf::Commission] = Variant(commShort);
        part[ptrf::TradeId] = Variant(counter);
        pending_parts_.push_back(std::move(part));
    }

    void FlagShortPositions(const std::string& currency) {
        Currency balance;
        auto ppo = ops_.GetLatestPPOrecsPriorToDate(acct_, start_, currency, "PPO_Position");
        if (ppo && ppo->IsOnRecord()) balance = Currency::FromDouble(ppo->TFldValue(ppof::Position).AsDouble());
        for (const TWalkRow& w : WalkRows(currency)) {
            const Currency before = balance;
            balance += w.Qty;
            const TacNum tac = TacFromCode(w.Tac);
            if (Sign(before) != Sign(balance) && !balance.IsZero()) {
                Currency longPart, shortPart;
                if (balance.Raw() > 0) {
                    longPart = balance;
                    shortPart = w.Qty.Abs() - balance;
                } else {
                    shortPart = balance.Abs();
                    longPart = w.Qty.Abs() - shortPart;
                }
                if (!longPart.IsZero() && !shortPart.IsZero()) {
                    Split(w, currency, longPart, shortPart, ++splits_);
                } else if (before.IsZero() && balance.Raw() < 0) {
                    // From flat to below zero: nothing to split, but the whole row sells short.
                    Flag(w, true);
                }
                continue;
            }
            const bool buys = tac == TacFromCode("BUY") || tac == TacFromCode("BFC");
            const bool sells = tac == TacFromCode("SLL") || tac == TacFromCode("SFC");
            Flag(w, (buys && balance.Raw() <= 0) || (sells && balance.Raw() < 0));
        }
        for (TRow& part : pending_parts_) temps_.push_back(std::move(part));
        pending_parts_.clear();
    }

    void Flag(const TWalkRow& w, bool isShort) {
        if (w.Stored && w.IsShort == isShort) return;
        SetValue(w, ptrf::IsShort, Variant(isShort));
    }

    TFsvOps& ops_;
    TPTROverlay& overlay_;
    std::string acct_;
    TDateTime start_;
    TDateTime end_;
    std::vector<TRow> temps_;
    std::vector<TRow> pending_parts_;  // short parts, added once the walk is done
    std::map<std::string, std::string> currency_of_;  // upper-case symbol -> currency
    int splits_ = 0;  // the account's splits so far, in every currency
};

// Temporary rows an interrupted run may have written: the flag, the lot and the description all say so.
void PurgeStoredTempRows(TFsvOps& ops, const std::string& accts) {
    auto rows = ops.GetPTRRecsForDateRange(
        accts, "*", TacSet(), 0, kLastWholeDay, "PTR_Sequence,PTR_Lot,PTR_Description,PTR_TempRecord", -1,
        std::make_unique<TWhereFldListObj>("PTR_TempRecord", TFieldType::ftBoolean, "=", "True"));
    bool deleted = false;
    for (rows->FsFirst(); !rows->EoforEmpty();) {
        if (rows->TFldValue(ptrf::Lot).AsInt64() == kLotAverage &&
            rows->TFldText(ptrf::Description) == kTempDescription) {
            rows->FsDelete();
            deleted = true;
        } else {
            rows->Next();
        }
    }
    if (!deleted) return;
    rows->UpdateBatch();
    PauseMs(2);
}

}  // namespace fcash_moves

void TBaseReport::AddTempForeignCashTrans() {
    if (!FsvOps || !SubRptAcctList) return;
    // The moves are built from the stored rows alone.
    FsvOps->SetPTROverlay(nullptr);
    // An empty account text reads every account: a group without accounts purges nothing.
    StringList accts;
    for (int i = 0; i < SubRptAcctList->Count(); ++i)
        if (std::string acct = Trim((*SubRptAcctList)[i]); !acct.empty()) accts.Add(std::move(acct));
    if (accts.Count() == 0) return;
    fcash_moves::PurgeStoredTempRows(*FsvOps, accts.CommaText());
    auto overlay = std::make_unique<TPTROverlay>();
    for (int i = 0; i < accts.Count(); ++i) {
        const std::string& acct = accts[i];
        if (!fcash_moves::IsOn(FsvOps->GetADTData(acct, adtf::ForeignCashAcctg))) continue;
        overlay->AddAccount(acct);
        fcash_moves::TAccountMoves(*FsvOps, *overlay, acct, GetRptStartDate(), GetRptEndDate()).Build();
    }
    if (!overlay->Empty()) FsvOps->SetPTROverlay(std::move(overlay));
}

void TBaseReport::MergeTempTransRecs() {
    if (FsvOps) FsvOps->SetPTROverlay(nullptr);
}

}  // namespace qv
