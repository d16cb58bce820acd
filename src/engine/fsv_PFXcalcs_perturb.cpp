// The marks an inserted, changed or deleted transaction leaves on what was derived from it: the
// neighbouring transaction whose running balances carry it, the later lot closings whose cost basis
// or wash adjustment may rest on it, and the first valuation on or after it with the positions it
// moves. Nothing is recomputed here; the propagation passes pick the marked rows up and clear them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsv_PFXcalcs.h"
#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVTacCodes.h"
#include "foundation/QVUtils.h"
#include "foundation/QVUtils_dates.h"
#include "foundation/fs_Fins.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "records/fsv_PPOrec.h"
#include "records/fsv_RecClasses.h"
#include "schema/fs_RecTypes.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_ADTfields.h"
#include "schema/fsv_CDSrec.h"
#include "schema/fsv_PTRfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::pfx_perturb {

constexpr const char* kCash = "(CASH)";
constexpr int kPtrBitTaxCurrent = 23;
constexpr int kPpoBitPerturbed = 30;
// The wash-sale window: a closing this close to a lot opening may carry an adjustment from it.
constexpr double kWashDays = 30;
constexpr double kLaterHorizonDays = 365000;
// Sequence numbers to a query: short enough for every engine's limit on bound values.
constexpr std::size_t kSeqNumsPerQuery = 400;

constexpr const char* kNeighbourFields = "PTR_Sequence,PTR_Date,PTR_Quantity,PTR_Perturbed";
constexpr const char* kCloseFields = "PTR_Sequence,PTR_Date,PTR_AcctID,PTR_TAC,PTR_Lot,PTR_Perturbed,PTR_ProgCtrlBits";
constexpr const char* kPositionFields = "PPO_Sequence,PPO_Date,PPO_ProgCtrlBits";

TDateTime Day(TADOrec& rec, int fld) { return std::floor(rec.TFldValue(fld).AsDate()); }
std::int64_t SeqOf(TADOrec& rec) { return rec.TFldValue(ptrf::Sequence).AsInt64(); }

void Save(TFsvOps& ops, TADOrec& rec) {
    ops.Atomically([&] { rec.UpdateBatch(); });
}

void MarkAndSave(TFsvOps& ops, TADOrec& tr) {
    tr.SeTFld(ptrf::Perturbed, Variant(true));
    Save(ops, tr);
}

// Moves to a row of the set other than the deleted one; false when there is none.
bool ToSurvivor(TADOrec* rec, std::int64_t DelSeq) {
    if (!rec) return false;
    for (rec->FsFirst(); !rec->EoforEmpty(); rec->Next())
        if (SeqOf(*rec) != DelSeq) return true;
    return false;
}

// One side of a transaction change as the position marks read it.
struct TChangeSide {
    std::string Symbol;
    TacNum Tac = kTacNone;
    TDateTime Day = 0;
    bool WithCash() const { return IsTacSimpleCash(Tac); }
};

// The surviving transaction nearest a deleted one, of the symbol ("*": any) and codes (empty: all), is
// marked, so that the running balances are recomputed across the gap the deletion leaves.
void PerturbForSymbAndTacSet(TFsvOps& ops, std::string_view AcctNum, TDateTime Date, std::string_view Symbol,
                             const TacSet& Tacs, std::int64_t DelSeq) {
    ops.Progress("PerturbForSymbAndTacSet " + std::string(Symbol));

    // The latest on or before the date. A deleted row still stored may be that latest one; the
    // search then goes on before its day, where the balances to carry forward come from.
    auto prior = ops.GetLatestPriorPTRrec(AcctNum, Date + 1, Symbol, Tacs, false, kNeighbourFields);
    if (FoundBefore(prior.get(), ptrf::Date, Date + 1) && !ToSurvivor(prior.get(), DelSeq)) {
        const TDateTime deletedDay = Day(*prior, ptrf::Date);
        prior = ops.GetLatestPriorPTRrec(AcctNum, deletedDay, Symbol, Tacs, false, kNeighbourFields);
        if (!FoundBefore(prior.get(), ptrf::Date, deletedDay)) prior.reset();
    }
    if (FoundBefore(prior.get(), ptrf::Date, Date + 1) && ToSurvivor(prior.get(), DelSeq)) {
        MarkAndSave(ops, *prior);
        return;
    }

    // Nothing before it: the first of the rows of the day and the next.
    auto around = ops.GetPTRRecsForDateRange(AcctNum, Symbol, Tacs, Date - 1, Date + 1, kNeighbourFields);
    int seen = 0;
    for (around->FsFirst(); !around->EoforEmpty() && seen < 2; around->Next(), ++seen)
        if (SeqOf(*around) != DelSeq) {
            MarkAndSave(ops, *around);
            return;
        }

    // Else the first later one. The day and the next were looked at already, so a deleted row still
    // stored there does not end the search.
    auto next = ops.GetEarliestNextPTRrec(AcctNum, Date - 1, Symbol, Tacs, false, "PTR_Sequence,PTR_Date");
    if (next->IsOnRecord() && !ToSurvivor(next.get(), DelSeq))
        next = ops.GetEarliestNextPTRrec(AcctNum, Date + 1, Symbol, Tacs, false, "PTR_Sequence,PTR_Date");
    const TDateTime endDate = next->IsOnRecord() ? std::max(Day(*next, ptrf::Date), Date) : Date;
    auto later = ops.GetPTRRecsForDateRange(AcctNum, Symbol, Tacs, Date - 1, endDate, kNeighbourFields);
    seen = 0;
    for (later->FsFirst(); !later->EoforEmpty() && seen < 2; later->Next(), ++seen)
        if (SeqOf(*later) != DelSeq && !later->TFldValue(ptrf::Perturbed).AsBoolean()) {
            MarkAndSave(ops, *later);
            return;
        }
}

// The account's lot closings of the symbol that relieve the lot of a changed opening (an unperturbed
// row of the matching account id and lot) or that lie within the wash-sale window of it. A closing
// pointing at a lot that moved elsewhere is given lot 0, so that its lot is assigned afresh.
void PerturbCloseRecs(TFsvOps& ops, std::string_view AcctNum, std::string_view Symbol, TDateTime OpenDay,
                      std::string_view AcctId, std::int32_t MatchLot, std::int32_t CurLot, std::int64_t ExceptSeq) {
    // From the window's first day on: the query's start is exclusive.
    auto closes = ops.GetPTRRecsForDateRange(AcctNum, Symbol, TacClassSets().ClosesLot, OpenDay - kWashDays - 1,
                                             dated::Today() + kLaterHorizonDays, kCloseFields, ExceptSeq);
    const bool unassign = MatchLot > 0 && MatchLot != CurLot;
    bool marked = false;
    int n = 0;
    ForEachRecRow(*closes, true, [&] {
        if (++n % 10 == 0) PauseMs(1);
        TADOrec& r = *closes;
        const bool relievesLot = !r.TFldValue(ptrf::Perturbed).AsBoolean() &&
                                 MatchesOrWildcard(r.TFldValue(ptrf::AcctID).AsString(), AcctId, false) &&
                                 r.TFldValue(ptrf::Lot).AsInteger() == MatchLot;
        if (!relievesLot && std::fabs(Day(r, ptrf::Date) - OpenDay) > kWashDays) return;
        r.FsEdit();
        r.SeTFld(ptrf::Perturbed, Variant(true));
        r.SetCtrlBit(kPtrBitTaxCurrent, false);
        if (unassign) r.SeTFld(ptrf::Lot, Variant(0));
        r.FsPost();
        marked = true;
    });
    if (marked) Save(ops, *closes);
}

// The position marks of a change: the old side for a deletion, the new one for an insertion, and
// for a modification the old side and, when it moved, the new one.
void PerturbPPOsForChangedPTRrec(TEnginePFXcalcs& engine, TXDSrec& Change) {
    const std::string acct = Change.XFldValue(ptrf::ClientAccountNumber, vtNewOrOldValue, Variant("")).AsString();
    // A transaction moved to another account leaves stale positions in the one it left.
    const std::string oldAcct = Change.XFldValue(ptrf::ClientAccountNumber, vtOldValue, Variant(acct)).AsString();
    TChangeSide old, now;
    old.Symbol = Trim(Change.XFldValue(ptrf::Symbol, vtOldValue, Variant("")).AsString());
    const std::string oldCode = Change.XFldValue(ptrf::TAC, vtOldValue, Variant("")).AsString();
    old.Tac = TacFromCode(oldCode);
    const TDateTime oldDate = Change.XFldValue(ptrf::Date, vtOldValue, Variant::FromDate(0)).AsDate();
    old.Day = std::floor(oldDate);
    now.Symbol = Trim(Change.XFldValue(ptrf::Symbol, vtNewValue, Variant(old.Symbol)).AsString());
    now.Tac = TacFromCode(Change.XFldValue(ptrf::TAC, vtNewValue, Variant(oldCode)).AsString());
    now.Day = std::floor(Change.XFldValue(ptrf::Date, vtNewValue, Variant::FromDate(oldDate)).AsDate());

    const auto perturb = [&](const std::string& account, const TChangeSide& s) {
        engine.PerturbNextPPOforSymbol(account, s.Symbol, s.Day, s.WithCash());
    };
    switch (Change.UpdateKind) {
        case ukDelete: perturb(oldAcct, old); break;
        case ukInsert: perturb(acct, now); break;
        case ukModify: {
            if (!old.Symbol.empty() || old.WithCash()) perturb(oldAcct, old);
            const bool moved = !SameText(old.Symbol, now.Symbol) || old.Day != now.Day || old.Tac != now.Tac ||
                               !SameText(Trim(oldAcct), Trim(acct));
            if ((!now.Symbol.empty() || now.WithCash()) && moved) perturb(acct, now);
            break;
        }
    }
}

// One transaction PerturbDownStreamPFforDeletes reads.
struct TDeletedTr {
    std::string Acct, Symbol;
    TDateTime Date = 0;
    TacNum Tac = kTacNone;
    std::int64_t Seq = -1;
};

void NextPPOforSymbol(TEnginePFXcalcs& engine, std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                      bool PerturbCash) {
    TFsvOps& ops = engine.FsvOps();
    const std::string acct(AcctNum);
    std::string symbol = Trim(Symbol);
    if (symbol.empty() || StartsText("FA~", symbol)) symbol = kCash;

    std::string cashSymbol = kCash;
    const bool fornCash = engine.GetADTValue(acct, adtf::ForeignCashAcctg, Variant(false)).AsBoolean();
    const std::string base = Trim(engine.GetADTValue(acct, adtf::BaseCurrency, Variant("")).AsString());
    if (fornCash) {
        const std::string currency = Trim(ops.GetCurrencyFromSymbol(base, symbol, acct));
        if (!currency.empty()) cashSymbol = currency;
    }
    if (SameText(cashSymbol, base)) cashSymbol = kCash;
    if (cDebugLevel > 0) DebugTrace("PerturbNextPPOforSymbol CashSymb=" + cashSymbol);

    auto valuation =
        ops.GetNextPVLrecAfterDate(acct, std::floor(Date) - 1, ByteSet(), "PVL_Sequence,PVL_Date,PVL_Perturbed");
    if (!valuation || !valuation->IsOnRecord()) return;
    valuation->FsFirst();
    valuation->SeTFld(pvlf::Perturbed, Variant(true));
    Save(ops, *valuation);
    const TDateTime valDay = Day(*valuation, pvlf::Date);

    // A missing row needs every column to be initialised; the narrow set has only the marked ones.
    const auto insertRow = [&](const std::string& sym, std::uint8_t postype, const char* what) {
        if (cDebugLevel > 0) DebugTrace(std::string("PerturbNextPPOforSymbol Inserting ") + what + "=" + sym);
        auto rows = RecAs<TPPOrec>(ops.GetPPOrecsForDateAndSymbol(acct, sym, valDay, "*"));
        rows->FsAppend();
        rows->InitializeNotNullFlds(acct, valDay, sym, postype);
        rows->SetCtrlBit(kPpoBitPerturbed, true);
        dated::PostOpenRow(*rows);
        Save(ops, *rows);
    };

    if (PerturbCash) {
        auto cash = ops.GetPPOrecsForDateAndSymbol(acct, cashSymbol, valDay, kPositionFields);
        if (cash->IsOnRecord()) {
            cash->FsFirst();
            cash->SetCtrlBit(kPpoBitPerturbed, true);
            cash->FsPost();
            Save(ops, *cash);
        } else if (!SameText(cashSymbol, kCash)) {
            insertRow(cashSymbol, 15, "CashSymb");
        }
    }

    auto rows = ops.GetPPOrecsForDateAndSymbol(acct, symbol, valDay, kPositionFields);
    if (!rows->IsOnRecord()) {
        const std::uint8_t postype = !SameText(symbol, cashSymbol) ? 20 : fornCash ? 15 : 10;
        insertRow(symbol, postype, "Symbol");
        return;
    }
    ForEachRecRow(*rows, true, [&] {
        rows->SetCtrlBit(kPpoBitPerturbed, true);
        rows->FsPost();
    });
    Save(ops, *rows);
}

void DownstreamPFrecs(TEnginePFXcalcs& engine, TXDSrec& Change) {
    const Variant noSeq(-1);
    const auto text = [&](int fld, TXDSValueType vt) { return Change.XFldValue(fld, vt, Variant("")).AsString(); };
    const auto day = [&](TXDSValueType vt) {
        return std::floor(Change.XFldValue(ptrf::Date, vt, Variant::FromDate(0)).AsDate());
    };
    const auto lot = [&](TXDSValueType vt) { return Change.XFldValue(ptrf::Lot, vt, Variant(0)).AsInteger(); };

    const std::int64_t oldSeq = Change.XFldValue(ptrf::Sequence, vtOldValue, noSeq).AsInt64();
    const std::string acct = text(ptrf::ClientAccountNumber, vtNewOrOldValue);
    std::string oldAcct = text(ptrf::ClientAccountNumber, vtOldValue);
    if (oldAcct.empty()) oldAcct = acct;
    const std::string oldSymbol = text(ptrf::Symbol, vtOldValue);
    const TacNum oldTac = TacFromCode(text(ptrf::TAC, vtOldValue));
    const TDateTime oldDay = day(vtOldValue);
    const std::string oldAcctId = text(ptrf::AcctID, vtOldValue);
    const std::int32_t oldLot = lot(vtOldValue);

    if (Change.UpdateKind == ukDelete) {
        engine.PerturbPfForDeletedPTRrec(oldAcct, oldDay, oldSymbol, oldTac, oldSeq, oldAcctId, oldLot);
        return;
    }

    const std::int64_t newSeq = Change.XFldValue(ptrf::Sequence, vtNewOrOldValue, noSeq).AsInt64();
    const std::string newSymbol = text(ptrf::Symbol, vtNewOrOldValue);
    const TacNum newTac = TacFromCode(text(ptrf::TAC, vtNewOrOldValue));
    const TDateTime newDay = day(vtNewOrOldValue);
    const std::string newAcctId = text(ptrf::AcctID, vtNewOrOldValue);
    const std::int32_t newLot = lot(vtNewOrOldValue);

    const bool modify = Change.UpdateKind == ukModify;
    TFsvOps& ops = engine.FsvOps();
    if (modify && IsTacOpensLot(oldTac))
        PerturbCloseRecs(ops, oldAcct, oldSymbol, oldDay, oldAcctId, oldLot, newLot, oldSeq);
    // A lot moved to another symbol or account is an opening there as much as a new one is.
    const bool lotMoved = oldTac != newTac || oldDay != newDay || Trim(oldAcctId) != Trim(newAcctId) ||
                          oldLot != newLot || !SameText(Trim(oldSymbol), Trim(newSymbol)) ||
                          !SameText(oldAcct, acct);
    if (IsTacOpensLot(newTac) && (Change.UpdateKind == ukInsert || (modify && lotMoved)))
        PerturbCloseRecs(ops, acct, newSymbol, newDay, newAcctId, newLot, newLot, newSeq);
    PerturbPPOsForChangedPTRrec(engine, Change);
}

void PfForDeletedPTRrec(TEnginePFXcalcs& engine, std::string_view AcctNum, TDateTime DelDate,
                        std::string_view Symbol, TacNum DelTAC, std::int64_t DelRecSeqNum, std::string_view AcctId,
                        std::int32_t Lot) {
    TFsvOps& ops = engine.FsvOps();
    const TDateTime day = std::floor(DelDate);
    const bool withCash = IsTacSimpleCash(DelTAC);
    if (IsTacAffectsShares(DelTAC)) PerturbForSymbAndTacSet(ops, AcctNum, day, Symbol, TacSet(), DelRecSeqNum);
    else if (withCash) PerturbForSymbAndTacSet(ops, AcctNum, day, "*", TacClassSets().SimpleCash, DelRecSeqNum);

    const std::string where = std::string(AcctNum) + " " + std::string(Symbol) + " " + FormatUserDate(day);
    if (IsTacOpensLot(DelTAC)) {
        ops.Progress("PerturbCloseRecs " + where);
        PerturbCloseRecs(ops, AcctNum, Symbol, day, AcctId, Lot, Lot, DelRecSeqNum);
    }
    ops.Progress("PerturbNextPPOforSymbol " + where);
    engine.PerturbNextPPOforSymbol(AcctNum, Symbol, day, withCash);
}

void DownStreamPFforDeletes(TEnginePFXcalcs& engine, const std::vector<std::int64_t>& SeqNumList) {
    std::vector<TDeletedTr> rows;
    for (std::size_t from = 0; from < SeqNumList.size(); from += kSeqNumsPerQuery) {
        StringList seqs;
        const std::size_t to = std::min(SeqNumList.size(), from + kSeqNumsPerQuery);
        for (std::size_t i = from; i < to; ++i) seqs.Add(std::to_string(SeqNumList[i]));
        auto trans = engine.FsvOps().GetADOrecsWithSeqNums(
            rt::PTR, seqs, "PTR_Sequence,PTR_ClientAccountNumber,PTR_Date,PTR_Symbol,PTR_TAC");
        for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next())
            rows.push_back({trans->TFldValue(ptrf::ClientAccountNumber).AsString(),
                            trans->TFldValue(ptrf::Symbol).AsString(), trans->TFldValue(ptrf::Date).AsDate(),
                            trans->TacVal(ptrf::TAC), SeqOf(*trans)});
    }
    // By account and date, so that the first row of each account and symbol is its earliest; the
    // database compares these texts without regard to case.
    std::stable_sort(rows.begin(), rows.end(), [](const TDeletedTr& a, const TDeletedTr& b) {
        const int byAcct = CompareText(a.Acct, b.Acct);
        return byAcct != 0 ? byAcct < 0 : a.Date < b.Date;
    });
    std::set<std::string> done;
    for (const TDeletedTr& r : rows)
        if (done.insert(UpperCase(r.Acct) + '\t' + UpperCase(r.Symbol)).second)
            engine.PerturbPfForDeletedPTRrec(r.Acct, r.Date, r.Symbol, r.Tac, r.Seq, "", 0);
}

}  // namespace qv::pfx_perturb

namespace qv {

void TEnginePFXcalcs::PerturbNextPPOforSymbol(std::string_view AcctNum, std::string_view Symbol, TDateTime Date,
                                              bool PerturbCash) {
    pfx_perturb::NextPPOforSymbol(*this, AcctNum, Symbol, Date, PerturbCash);
}
void TEnginePFXcalcs::PerturbDownstreamPFrecs(TXDSrec& Change) { pfx_perturb::DownstreamPFrecs(*this, Change); }
void TEnginePFXcalcs::PerturbPfForDeletedPTRrec(std::string_view AcctNum, TDateTime DelDate, std::string_view Symbol,
                                                TacNum DelTAC, std::int64_t DelRecSeqNum, std::string_view AcctId,
                                                std::int32_t Lot) {
    pfx_perturb::PfForDeletedPTRrec(*this, AcctNum, DelDate, Symbol, DelTAC, DelRecSeqNum, AcctId, Lot);
}
void TEnginePFXcalcs::PerturbDownStreamPFforDeletes(const std::vector<std::int64_t>& SeqNumList) {
    pfx_perturb::DownStreamPFforDeletes(*this, SeqNumList);
}

}  // namespace qv
