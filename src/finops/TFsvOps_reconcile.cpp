// Reconciliation of the program's positions against the custodian's position rows (Account_Reconcile):
// the portfolio columns and differences of the custodian rows, rows for positions only the program
// has, their merge into a custodian row, and the purge around an import. Record-class work goes
// through RecordOps() and the record sets' own CalcRecFields.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "finops/FsvOpsWhere.h"
#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/ByteSet.h"
#include "foundation/QVTacCodes_symbols.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/ServerDBAccess.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_ARCfields.h"
#include "schema/fsv_ASAfields.h"
#include "schema/fsv_COLfields.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"
#include "schema/fsv_SLFfields.h"

namespace qv {

namespace {

constexpr std::string_view kRcnCash = "(CASH)";
constexpr std::string_view kRcnNoTransactions = "NOTRANSACTIONS";
constexpr std::string_view kRcnSumCaller = "UpdateARCrecsVsPPOrecs";
constexpr std::uint8_t kRcnSecurityPosition = 20;
// A custodian that reports a holding under its CUSIP uses the full code.
constexpr std::size_t kRcnMinCusipChars = 7;
// A valuation this many days after a reconciliation date still stands for it.
constexpr double kRcnValuationReachDays = 3;
// Purge allowances before the earliest imported date: rows of the importing source, and of others.
constexpr double kRcnSameSourceDays = 6;
constexpr double kRcnOtherSourceDays = 30;
constexpr std::size_t kRcnSourceIdChars = 10;

constexpr const char* kRcnPositionFlds =
    "PPO_ClientAccountNumber,PPO_Date,PPO_Symbol,PPO_AcctID,PPO_Position,PPO_MktPrice,PPO_XRate,PPO_Accrued,"
    "PPO_Value,PPO_Cost";
constexpr const char* kRcnPurgeFlds = "ARC_Sequence,ARC_AcctId,ARC_ReconDate,ARC_IsFrozen";

// Long passes over the rows give the processor away for 1 ms after every 10th row.
void RcnYieldAfterTenth(int& rowsDone) {
    if (++rowsDone % 10 == 0) TheClock().Sleep(std::chrono::milliseconds(1));
}


// The price of a custodian row that gives no value; the price computation writes the set's pending
// changes as its last step.
void RcnPriceWhenNoValue(TADOrec& arc) {
    if (arc.TFldValue(arcf::ReconValue).AsCurrency().IsZero()) arc.CalcRecFields(ByteSet{arcf::ReconPrice}, false);
}

// The portfolio's quantity and value less the custodian's, into the row being edited.
void RcnSetDiffs(TADOrec& arc) {
    arc.SeTFld(arcf::QtyDiff,
               Variant(arc.TFldValue(arcf::PFQty).AsDouble() - arc.TFldValue(arcf::ReconQty).AsDouble()));
    arc.SeTFld(arcf::ValDiff,
               Variant(arc.TFldValue(arcf::PFValue).AsCurrency() - arc.TFldValue(arcf::ReconValue).AsCurrency()));
}

// The custodian rows of each symbol and day in the set's order: what a filter on symbol and day would
// show, found without the set rebuilding its order for each of an account's positions.
class RcnRowsBySymbolAndDay {
public:
    explicit RcnRowsBySymbolAndDay(TADOrec& arc) : arc_(arc) {
        for (arc.FsFirst(); !arc.EoforEmpty(); arc.Next()) rows_[KeyOfCurrent()].push_back(arc.GetBookmark());
    }
    // The rows of the symbol on the day, nullptr when there are none.
    const std::vector<Bookmark>* Find(std::string_view symbol, TDateTime day) const {
        const auto it = rows_.find(Key(symbol, day));
        return it == rows_.end() || it->second.empty() ? nullptr : &it->second;
    }
    // Files the current row, a new one, in its place among the rows of its symbol and day.
    void AddCurrent() {
        std::vector<Bookmark>& rows = rows_[KeyOfCurrent()];
        const Bookmark added = arc_.GetBookmark();
        rows.push_back(added);
        if (rows.size() == 1) return;
        std::vector<std::pair<int, Bookmark>> placed;
        for (const Bookmark& b : rows) {
            arc_.GotoBookmark(b);
            placed.emplace_back(arc_.RecNo(), b);
        }
        std::sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = placed[i].second;
        arc_.GotoBookmark(added);
    }

private:
    // Texts compare without regard to case, as the database's do.
    static std::string Key(std::string_view symbol, TDateTime day) {
        return UpperCase(symbol) + '\t' + std::to_string(static_cast<long long>(std::floor(day)));
    }
    std::string KeyOfCurrent() {
        return Key(arc_.TFldValue(arcf::Symbol).AsString(), arc_.TFldValue(arcf::ReconDate).AsDate());
    }

    TADOrec& arc_;
    std::unordered_map<std::string, std::vector<Bookmark>> rows_;
};

// Of a symbol's custodian rows of a day, the one a position belongs to: with account ids on both
// sides the ids decide; otherwise the quantity does (rows without ids are told apart by their
// quantity alone, and a position none of them matches goes into the last). Leaves the set on that
// row; false when no row matched.
bool RcnFindRowForPosition(TADOrec& arc, const std::vector<Bookmark>& rows, const std::string& ppoAcctId,
                           double ppoQty) {
    for (const Bookmark& row : rows) {
        arc.GotoBookmark(row);
        const std::string arcAcctId = arc.TFldText(arcf::AcctId);
        const bool match = !arcAcctId.empty() && !ppoAcctId.empty()
                               ? SameText(arcAcctId, ppoAcctId)
                               : arc.TFldValue(arcf::ReconQty).AsDouble() == ppoQty;
        if (match) return true;
    }
    arc.GotoBookmark(rows.back());
    return false;
}

// What the rows the program adds for positions the custodian lacks need of the position's account
// and security, read for many rows at once: an account without a custodian feed adds a row for each
// of its positions on every run.
class RcnAddedRowFacts {
public:
    explicit RcnAddedRowFacts(TFsvOps& ops) : ops_(ops) {}

    // The securities of the positions of the day whose CUSIPs may be asked for.
    void ForSymbols(std::vector<std::string> symbols) {
        symbols_ = std::move(symbols);
        cusips_.clear();
        cusipsRead_ = false;
    }
    // The security's CUSIP, empty when it has none; read for all securities of the day at the first ask.
    std::string Cusip(const std::string& symbol) {
        if (!cusipsRead_) ReadCusips();
        const auto it = cusips_.find(UpperCase(symbol));
        return it == cusips_.end() ? std::string() : it->second;
    }
    std::string RepId(const std::string& acct) {
        auto [it, added] = repIds_.try_emplace(UpperCase(acct));
        if (added) it->second = ops_.GetRepIdFromAccountNum(acct);
        return it->second;
    }
    // The custodian's account number from the account's sub-accounts; empty when none names one (the
    // look-up then gives the program's own number back). Accounts without sub-accounts ask once.
    std::string CustodianAcct(const std::string& acct, const std::string& acctId, const std::string& symbol) {
        auto [it, added] = hasSubAccounts_.try_emplace(UpperCase(acct));
        if (added) {
            const auto sub = ops_.GetADORecForValue(asaf::kRecType, asaf::ClientAccountNumber, acct,
                                                    "ASA_ClientAccountNumber");
            it->second = sub && sub->IsOnRecord();
        }
        if (!it->second) return {};
        std::string subAcctSymb, sweepFund, subAcctDescrip;
        const std::string bd = Trim(ops_.GetBDAcctNumFromAcctID(acct, acctId, symbol, subAcctSymb, sweepFund, subAcctDescrip));
        return SameText(bd, acct) ? std::string() : bd;
    }

private:
    void ReadCusips() {
        cusipsRead_ = true;
        ForEachRowOfSymbols(ops_, rt::SLF, slff::Symbol, symbols_, "SLF_Symbol,SLF_Cusip", [&](TADOrec& slf) {
            cusips_.try_emplace(UpperCase(slf.TFldText(slff::Symbol)), slf.TFldText(slff::Cusip));
        });
    }

    TFsvOps& ops_;
    std::vector<std::string> symbols_;
    std::unordered_map<std::string, std::string> cusips_;
    bool cusipsRead_ = false;
    std::unordered_map<std::string, std::string> repIds_;
    std::unordered_map<std::string, bool> hasSubAccounts_;
};

// The open lots of each symbol (upper-cased): their amortised cost and the as-of date of the last.
struct RcnLotCost {
    Currency cost;
    TDateTime asOf = 0;
};
using RcnLotCosts = std::unordered_map<std::string, RcnLotCost>;

RcnLotCosts RcnSumLots(TADOrec& lots, std::string_view onlySymbol = {}) {
    RcnLotCosts costs;
    for (lots.FsFirst(); !lots.EoforEmpty(); lots.Next()) {
        const std::string symbol = lots.TFldValue(colf::Symbol).AsString();
        if (!onlySymbol.empty() && !SameText(symbol, onlySymbol)) continue;
        RcnLotCost& c = costs[UpperCase(symbol)];
        c.cost += lots.TFldValue(colf::AmortCost).AsCurrency();
        c.asOf = lots.TFldValue(colf::AsOfDate).AsDate();
    }
    return costs;
}

// The custodian row's cost from the open lots of its symbol, when the custodian gave none.
void RcnCostFromLots(TFsvOps& ops, TADOrec& arc, const RcnLotCosts& costs) {
    if (!arc.TFldValue(arcf::ReconCost).AsCurrency().IsZero()) return;
    const std::string symbol = arc.TFldText(arcf::Symbol);
    const auto it = costs.find(UpperCase(symbol));
    if (it == costs.end()) {
        ops.Progress("COLrecs=Empty for " + symbol);
        return;
    }
    const RcnLotCost& c = it->second;
    if (c.cost.IsZero()) return;
    arc.FsEdit();
    arc.SeTFld(arcf::ReconCost, Variant(c.cost));
    if (c.asOf > 0) arc.SeTFld(arcf::ReconCostDate, Variant::FromDate(c.asOf));
    arc.SeTFld(arcf::CostDiff, Variant(arc.TFldValue(arcf::PFCostBasis).AsCurrency() - c.cost));
}

}  // namespace

void TFsvOps::UpdateARCrecsVsPPOrecs(std::string_view CLAcctNum) {
    const std::string acct = Trim(dated::Cut(CLAcctNum, dated::kAcctNumChars));
    if (acct.empty()) return;
    if (SameText(Trim(GetADTData(acct, adtf::MiscUserFields3).AsString()), kRcnNoTransactions)) {
        CreatePPOandPVLrecsFromARCrecs(acct);
        return;
    }
    const std::string shortName = GetADTData(acct, adtf::ShortAccountName).AsString();

    Atomically([&] {
        StringList keys;
        keys.SetSorted(true);
        keys.SetDuplicates(dupIgnore);
        Currency costTotal;
        TDateTime running = std::floor(Date());

        auto arc = GetARCRecs("*", acct, "*", "*", 0);
        const int found = arc->IsOnRecord() ? arc->RecordCount() : 0;
        Progress("Reconciling " + acct + " " + std::to_string(found) +
                 (found > 0 ? " ARC records found." : " ARC records NOT found."));

        // First pass: the custodian figures complete, the portfolio figures cleared.
        int rowsDone = 0;
        arc->FsFirst();
        while (!arc->EoforEmpty()) {
            costTotal += arc->TFldValue(arcf::ReconCost).AsCurrency();
            const TDateTime reconDate = arc->TFldValue(arcf::ReconDate).AsDate();
            if (reconDate > 0) running = reconDate;
            keys.Add(acct + "=" + DateToSerialStr(running));
            RcnPriceWhenNoValue(*arc);
            arc->FsEdit();
            arc->SeTFld(arcf::PortfolioDate, Variant::FromDate(0));
            arc->SeTFld(arcf::PFQty, Variant(0.0));
            arc->SeTFld(arcf::PFPrice, Variant(0.0));
            arc->SeTFld(arcf::PFAccrued, Variant(Currency()));
            arc->SeTFld(arcf::PFXRate, Variant(0.0));
            arc->SeTFld(arcf::PFValue, Variant(Currency()));
            arc->SeTFld(arcf::QtyDiff, Variant(0.0));
            arc->SeTFld(arcf::ValDiff, Variant(Currency()));
            dated::PostOpenRow(*arc);
            RcnYieldAfterTenth(rowsDone);
            // A zero row says nothing, except that the custodian holds no cash.
            if (arc->TFldValue(arcf::ReconQty).AsDouble() == 0 && arc->TFldValue(arcf::ReconValue).AsCurrency().IsZero() &&
                !SameText(arc->TFldText(arcf::Symbol), kRcnCash))
                arc->FsDelete();
            else
                arc->Next();
        }
        if (keys.Count() == 0) keys.Add(acct + "=" + DateToSerialStr(Date()));

        RcnRowsBySymbolAndDay rows(*arc);
        RcnAddedRowFacts added(*this);
        // Without a cost from the custodian's position rows, the open lots may give one; they are read
        // at the first day with a valuation and serve every day.
        std::unique_ptr<TADOrec> lots;
        RcnLotCosts lotCosts;
        for (int k = 0; k < keys.Count(); ++k) {
            const std::string key = keys[k];
            const TDateTime day = StrToIntDefAsFloat(keys.ValueFromIndex(k), 0);
            const auto valuation = GetNextPVLrecAfterDate(acct, day - 1, ByteSet(), "PVL_Date");
            if (!valuation->IsOnRecord()) continue;
            const TDateTime valDate = std::floor(valuation->TFldValue(pvlf::Date).AsDate());
            if (valDate > day + kRcnValuationReachDays) continue;
            if (costTotal.IsZero() && !lots) {
                lots = GetCOLRecs(acct, "*", "COL_AsOfDate,COL_Symbol,COL_AmortCost");
                lotCosts = RcnSumLots(*lots);
            }

            auto positions = GetLatestPPOrecsPriorToDate(acct, valDate + 1, "*", kRcnPositionFlds);
            // Without positions up to the valuation, those of a later day are not the valuation's.
            dated::KeepPriorRows(*positions, ppof::kRecType, ppof::Date, valDate + 1);
            const int held = positions->IsOnRecord() ? positions->RecordCount() : 0;
            std::vector<std::string> symbols;
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next())
                symbols.push_back(positions->TFldText(ppof::Symbol));
            added.ForSymbols(std::move(symbols));
            Progress("Reconciling Acct#" + key + " for " + std::to_string(held) + " Position records on " +
                     FormatUserDate(day));
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
                const std::string symbol = positions->TFldText(ppof::Symbol);
                const std::string ppoAcct = positions->TFldText(ppof::ClientAccountNumber);
                const std::string ppoAcctId = positions->TFldText(ppof::AcctID);
                const double qty = positions->TFldValue(ppof::Position).AsDouble();

                const std::vector<Bookmark>* candidates = rows.Find(symbol, day);
                bool matched = candidates != nullptr;
                if (matched && candidates->size() > 1) matched = RcnFindRowForPosition(*arc, *candidates, ppoAcctId, qty);
                else if (matched) arc->GotoBookmark(candidates->front());
                if (!matched) {
                    Progress("Recon Rec not found for " + key + " " + symbol);
                    const std::string cusip = added.Cusip(symbol);
                    if (Utf8Length(cusip) >= kRcnMinCusipChars || IsCashSymbol(cusip, "", "")) {
                        candidates = rows.Find(cusip, day);
                        if (candidates) arc->GotoBookmark(candidates->front());
                    }
                    if (!candidates) {
                        const std::string custodianAcct = added.CustodianAcct(ppoAcct, ppoAcctId, symbol);
                        arc->FsAppend();
                        arc->SeTFld(arcf::ReconDate, Variant::FromDate(day));
                        arc->SeTFld(arcf::RepId, Variant(added.RepId(ppoAcct)));
                        arc->SeTFld(arcf::BrokerDealerAcctNo, Variant(custodianAcct));
                        arc->SeTFld(arcf::Symbol, Variant(symbol));
                        if (!ppoAcctId.empty()) arc->SeTFld(arcf::AcctId, Variant(ppoAcctId));
                        dated::PostOpenRow(*arc);
                        rows.AddCurrent();
                    }
                }

                arc->FsEdit();
                const Variant ppoDate = positions->TFldValue(ppof::Date);
                arc->SeTFld(arcf::ClientAccountNumber, Variant(ppoAcct));
                arc->SeTFld(arcf::PortfolioDate, ppoDate);
                arc->SeTFld(arcf::PFQty, Variant(qty));
                arc->SeTFld(arcf::PFPrice, positions->TFldValue(ppof::MktPrice));
                arc->SeTFld(arcf::PFAccrued, positions->TFldValue(ppof::Accrued));
                arc->SeTFld(arcf::PFXRate, positions->TFldValue(ppof::XRate));
                arc->SeTFld(arcf::PFValue, positions->TFldValue(ppof::Value));
                arc->SeTFld(arcf::PFCostBasis, positions->TFldValue(ppof::Cost));
                arc->SeTFld(arcf::PFCostDate, ppoDate);
                if (!ppoAcctId.empty() && arc->TFldText(arcf::AcctId).empty())
                    arc->SeTFld(arcf::AcctId, Variant(ppoAcctId));
                if (lots && arc->TFldValue(arcf::ReconCost).AsCurrency().IsZero()) {
                    if (lots->IsOnRecord()) RcnCostFromLots(*this, *arc, lotCosts);
                    else Progress("COLrecs=Empty");
                }
                arc->SeTFld(arcf::AccountShortName, Variant(shortName));
                dated::PostOpenRow(*arc);
            }
        }

        Progress("  UpdateARCrecsVsPPOrecs in Stage 2");
        if (arc->IsOnRecord()) {
            rowsDone = 0;
            for (arc->FsFirst(); !arc->EoforEmpty(); arc->Next()) {
                if (arc->TFldValue(arcf::ReconPrice).AsDouble() == 0) RecordOps()->FillReconPrice(*arc, fillfromPF);
                arc->FsEdit();
                RcnSetDiffs(*arc);
                const Currency reconCost = arc->TFldValue(arcf::ReconCost).AsCurrency();
                if (!reconCost.IsZero())
                    arc->SeTFld(arcf::CostDiff, Variant(arc->TFldValue(arcf::PFCostBasis).AsCurrency() - reconCost));
                dated::PostOpenRow(*arc);
                RcnYieldAfterTenth(rowsDone);
            }
        }
        arc->UpdateBatch();
    });
    Progress("  UpdateARCrecsVsPPOrecs in Reconciliation done!!");
}

void TFsvOps::FillARCcostFromCOLrecs(TADOrec& ARCrecs, TADOrec* COLrecs) {
    if (!COLrecs) {
        Progress("COLrecs=Nil");
        return;
    }
    if (!COLrecs->IsOnRecord()) {
        Progress("COLrecs=Empty");
        return;
    }
    if (!ARCrecs.TFldValue(arcf::ReconCost).AsCurrency().IsZero()) return;
    const Bookmark current = COLrecs->GetBookmark();
    const RcnLotCosts costs = RcnSumLots(*COLrecs, ARCrecs.TFldText(arcf::Symbol));
    if (COLrecs->BookmarkValid(current)) COLrecs->GotoBookmark(current);
    RcnCostFromLots(*this, ARCrecs, costs);
}

void TFsvOps::CreatePPOandPVLrecsFromARCrecs(std::string_view AcctNum) {
    const std::string acct = Trim(dated::Cut(AcctNum, dated::kAcctNumChars));
    const std::string head = "CreatingPPOandPVLrecsFromARCrecs for" + acct;
    Progress(head);
    auto arc = GetARCRecs(acct, "*", "*", "*", 0);
    // Every row of a day must be met in one run: the standard order puts the program account first,
    // and rows of one custodian account may carry different ones.
    arc->SetSort("ARC_ReconDate ASC, ARC_ClientAccountNumber ASC, ARC_TempRecord ASC, ARC_Symbol ASC");
    const int count = arc->IsOnRecord() ? arc->RecordCount() : 0;
    Progress(head + " ARCrecs.Count=" + std::to_string(count));
    ProcStatusProgress("PercentDone", "0");

    Atomically([&] {
        std::unique_ptr<TADOrec> positions;
        int rowsDone = 0;
        arc->FsFirst();
        while (!arc->EoforEmpty()) {
            const TDateTime day = std::floor(arc->TFldValue(arcf::ReconDate).AsDate());
            const std::string symbol = arc->TFldText(arcf::Symbol);
            // A row without a date has no valuation to go into (undated rows come first).
            if (day <= 2) {
                arc->Next();
                ++rowsDone;
                continue;
            }
            if (!positions) {
                positions = GetLatestPPOrecsPriorToDate(acct, day + 1, "*", "*");
                positions->FsFirst();
                while (!positions->EoforEmpty() && std::floor(positions->TFldValue(ppof::Date).AsDate()) == day)
                    positions->FsDelete();
                // The day's old positions go before the day is rebuilt, so that removing the day's
                // old valuation with its dependents below cannot take the new ones with it.
                positions->UpdateBatch();
                // Positions of another day only lend the set: the day's valuation sums the day's rows.
                if (positions->IsOnRecord())
                    positions->PushFilter(dated::DayFilter(ppof::kRecType, ppof::Date, day));
            }
            positions->FsAppend();
            if (cDebugLevel > 0) DebugTrace("PPOrecs.Initializing Fields for " + FormatUserDate(day) + " " + symbol);
            RecordOps()->InitializeNotNullFlds(*positions, acct, day, symbol, kRcnSecurityPosition);
            positions->SeTFld(ppof::Position, Variant(arc->TFldValue(arcf::ReconQty).AsDouble()));
            positions->SeTFld(ppof::MktPrice, Variant(arc->TFldValue(arcf::ReconPrice).AsDouble()));
            positions->SeTFld(ppof::XRate, Variant(arc->TFldValue(arcf::ReconXRate).AsDouble()));
            positions->SeTFld(ppof::Accrued, Variant(arc->TFldValue(arcf::ReconAccrued).AsCurrency()));
            positions->SeTFld(ppof::Value, Variant(arc->TFldValue(arcf::ReconValue).AsCurrency()));
            dated::PostOpenRow(*positions);

            arc->Next();
            ++rowsDone;
            if (rowsDone % 5 == 0) ProcStatusProgress("PercentDone", std::to_string(rowsDone * 100 / (count + 1)));
            if (!arc->Eof() && std::floor(arc->TFldValue(arcf::ReconDate).AsDate()) == day) continue;

            // The day is complete: its valuation is built again from the new positions.
            auto valuation = GetNextPVLrecAfterDate(acct, day - 1, ByteSet(), "*");
            const auto onDay = [&] {
                return valuation->IsOnRecord() && !valuation->Eof() &&
                       std::floor(valuation->TFldValue(pvlf::Date).AsDate()) == day;
            };
            if (onDay()) RecordOps()->DeleteWithDependents(*valuation);
            positions->UpdateBatch();
            if (!onDay()) {
                valuation->FsAppend();
                valuation->SeTFld(pvlf::ClientAccountNumber, Variant(acct));
                valuation->SeTFld(pvlf::Date, Variant::FromDate(day));
                dated::PostOpenRow(*valuation);
            }
            RecordOps()->SumPVLrecFromPPOrecs(*valuation, positions.get(), kRcnSumCaller, false);
            // The summing may book a futures offset into the day's liability position.
            positions->UpdateBatch();
            valuation->UpdateBatch();
            positions.reset();
        }
    });
    ProcStatusProgress("PercentDone", "100");
}

void TFsvOps::FillMissingReconPrices(std::string_view BDacctNums, std::string_view CLAcctNums) {
    auto arc = GetARCRecs(BDacctNums, CLAcctNums, "*", "*", 0);
    Atomically([&] {
        for (arc->FsFirst(); !arc->EoforEmpty(); arc->Next()) RcnPriceWhenNoValue(*arc);
    });
}

void TFsvOps::CombineMatchedARCrecs(std::string_view BDacctNum, std::string_view CLacctNum, std::string_view Symbol,
                                    std::int64_t SeqNum) {
    if (SeqNum < 0) return;
    auto custodian = GetARCRecs(BDacctNum, "*", Symbol, "*", 0);
    bool found = false;
    for (custodian->FsFirst(); !custodian->EoforEmpty(); custodian->Next())
        if (custodian->TFldValue(arcf::Sequence).AsInt64() == SeqNum) {
            found = true;
            break;
        }
    auto program = GetARCRecs("*", CLacctNum, Symbol, "*", 0);
    program->FsFirst();
    // A program-only row is never merged into itself.
    if (!found || !program->IsOnRecord() || !program->TFldText(arcf::BrokerDealerAcctNo).empty() ||
        program->TFldValue(arcf::Sequence).AsInt64() == SeqNum)
        return;

    custodian->FsEdit();
    for (int fld : {arcf::PortfolioDate, arcf::PFQty, arcf::PFPrice, arcf::PFAccrued, arcf::PFXRate, arcf::PFValue})
        custodian->SeTFld(fld, program->TFldValue(fld));
    RcnSetDiffs(*custodian);
    dated::PostOpenRow(*custodian);
    program->FsDelete();
    Atomically([&] {
        custodian->UpdateBatch();
        program->UpdateBatch();
    });
}

void TFsvOps::ClearARCrecsForCLAcctNumList(const StringList& CLAcctNumEqDateList, TDateTime EarliestDate,
                                           TDateTime LatestDate, std::string_view SourceId) {
    const TDateTime earliest = std::floor(EarliestDate);
    const TDateTime latest = std::min(std::floor(LatestDate), std::floor(Date()));
    const std::string source = Trim(Utf8Truncate(SourceId, kRcnSourceIdChars));

    Atomically([&] {
        // The age purge of the whole table, frozen rows and every account included. Rows closer to the
        // import than the smaller allowance cannot go and are not read; a row without a date is older
        // than any allowance.
        int rowsDone = 0;
        for (const bool undated : {false, true}) {
            TFsvWhere where(arcf::kRecType);
            if (undated) where.AddTyped(arcf::ReconDate, ftDate, "is", "null");
            else where.AddDate(arcf::ReconDate, "<", earliest - kRcnSameSourceDays);
            auto aged = where.Open(this, TRecClass::ARCrec, kRcnPurgeFlds);
            aged->FsFirst();
            while (!aged->EoforEmpty()) {
                const bool sameSource = source.empty() || SameText(aged->TFldText(arcf::AcctId), source);
                const double allowance = sameSource ? kRcnSameSourceDays : kRcnOtherSourceDays;
                RcnYieldAfterTenth(rowsDone);
                if (aged->TFldValue(arcf::ReconDate).AsDate() < earliest - allowance)
                    aged->FsDelete();
                else
                    aged->Next();
            }
            aged->UpdateBatch();
        }

        for (int i = 0; i < CLAcctNumEqDateList.Count(); ++i) {
            if (CLAcctNumEqDateList[i].find('=') == std::string::npos) continue;
            const std::string acct = Trim(CLAcctNumEqDateList.Names(i));
            if (acct.empty()) continue;
            auto rows = GetARCRecs("*", acct, "*", kRcnPurgeFlds, 0);
            rows->FsFirst();
            while (!rows->EoforEmpty()) {
                const TDateTime day = std::floor(rows->TFldValue(arcf::ReconDate).AsDate());
                RcnYieldAfterTenth(rowsDone);
                if (!rows->TFldValue(arcf::IsFrozen).AsBoolean() && (day < earliest || day > latest))
                    rows->FsDelete();
                else
                    rows->Next();
            }
            rows->UpdateBatch();
        }
    });
}

}  // namespace qv
