// Freezing: the freeze flags of an account's portfolio rows up to a freeze date, the batch freeze of
// the batch valuations, the frozen-date look-ups and the move of an account's freeze boundary.
// Freezing only sets or clears the flags. A flag that was never written (NULL) reads as not frozen,
// here as everywhere else.
#include <initializer_list>
#include <string>

#include "finops/FsvOpsWhere.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "schema/fs_RecTypes.h"
#include "schema/fs_TabDefs.h"
#include "schema/fs_TabView.h"
#include "schema/fsv_ADOrec.h"
#include "schema/io_ClBk.h"

namespace qv {

namespace {

using dated::Fld;

// The account and the date column of every portfolio table.
constexpr int kFzAcctFld = 2;
constexpr int kFzDateFld = 3;
// The tables FreezePfRecs freezes and the frozen-date look-ups read.
constexpr ByteSet kFzFreezeTypes{12, 13, 14, 17};
// Outside fund accounting only rows further back than this are frozen.
constexpr double kFzMinAgeDays = 35;
// A batch freeze runs only for a batch date at most this far back.
constexpr double kFzMaxBatchAgeDays = 34;
constexpr double kFzDaysPerFreezeMonth = 31;
constexpr double kFzOpenTopDays = 36500;

// The freeze-flag column of a portfolio table; 0 for a table without one.
int FzFrozenFld(int rectype) {
    struct Entry {
        int rectype;
        const char* column;
    };
    static constexpr Entry kTables[] = {{12, "PTR_IsFrozen"}, {13, "PVL_IsFrozen"}, {14, "PPO_IsFrozen"},
                                        {16, "PFA_IsFrozen"}, {17, "PFT_IsFrozen"}, {18, "PFC_IsFrozen"},
                                        {29, "PFL_IsFrozen"}, {30, "PFS_IsFrozen"}};
    for (const Entry& e : kTables)
        if (e.rectype == rectype) return Fld(rectype, e.column);
    return 0;
}

struct FzPvlFields {
    int Date = Fld(rt::PVL, "PVL_Date");
    int MissingPrices = Fld(rt::PVL, "PVL_MissingPrices");
    int Perturbed = Fld(rt::PVL, "PVL_Perturbed");
    int IsFrozen = Fld(rt::PVL, "PVL_IsFrozen");
};
const FzPvlFields& FzPvl() {
    static const FzPvlFields f;
    return f;
}

// The columns with the table's key, so that the flags can be written back.
std::string FzSelect(int rectype, std::initializer_list<int> fields) {
    ByteSet set;
    for (int f : fields) set.Include(f);
    return BuildSelectFieldList(rectype, set, false);
}

TDateTime FzDateOf(const std::unique_ptr<TADOrec>& rec, int dateFld) {
    return rec && rec->IsOnRecord() ? rec->TFldValue(dateFld).AsDate() : 0;
}

// Rows in date order, on the first.
void FzSortByDate(TADOrec& rec, int dateFld) {
    if (!rec.IsOnRecord()) return;
    rec.SetSort(std::string(FieldNameById(rec.Rectype, dateFld)) + " ASC");
    rec.FsFirst();
}

// A write that did not take (already reported to the job's log) drops every pending flag of the
// record set: a table is saved whole or not at all.
void FzSetFlag(TADOrec& rec, int frozenFld, bool on) {
    if (rec.SeTFld(frozenFld, Variant(on))) return;
    rec.CancelBatch();
    throw Exception("The freeze flag " + std::string(FieldNameById(rec.Rectype, frozenFld)) +
                    " could not be written; no freeze flag of " + std::string(RecTypeTableName(rec.Rectype)) +
                    " was changed.");
}

void FzSave(TADOrec& rec) {
    if (rec.HasPendingChanges()) rec.UpdateBatch();
}

}  // namespace

std::unique_ptr<TADOrec> TFsvOps::GetUnfrozenPfRecs(std::uint8_t Rectype, std::string_view AcctNum,
                                                    TDateTime EndDate, std::string_view SelectFldNames) {
    TFsvWhere where(Rectype);
    where.AddTyped(kFzAcctFld, ftString, "=", std::string(AcctNum));
    where.AddDate(kFzDateFld, "<", EndDate + 1);
    if (const int frozenFld = FzFrozenFld(Rectype)) dated::AddFlagOff(where, frozenFld);
    return where.Open(this, RecClassFor(Rectype, TRecLookupKind::ForValue), SelectFldNames);
}

void TFsvOps::FreezePfRecs(std::string_view AcctNum, const ByteSet& RecSet, TDateTime FreezeDate, bool IsFundAcctg) {
    if ((RecSet & kFzFreezeTypes).IsEmpty()) return;
    const TDateTime today = dated::Today();
    if (!IsFundAcctg && FreezeDate >= today - kFzMinAgeDays) return;

    Atomically([&] {
        // A valuation with missing prices keeps itself and everything after it unfrozen (ValLimit); a
        // perturbed one moves the freeze date to the day before it.
        TDateTime valLimit = today;
        TDateTime firstUnfrozen = 0;
        if (RecSet.Has(rt::PVL)) {
            const FzPvlFields& f = FzPvl();
            const ByteSet perturbedOnly{3};
            auto perturbed = GetNextPVLrecAfterDate(AcctNum, 1, perturbedOnly, "PVL_Date");
            if (perturbed->IsOnRecord() && perturbed->TFldValue(f.Date).AsDate() < FreezeDate)
                FreezeDate = perturbed->TFldValue(f.Date).AsDate() - 1;

            auto vals = GetUnfrozenPfRecs(rt::PVL, AcctNum, FreezeDate,
                                          FzSelect(rt::PVL, {f.Date, f.MissingPrices, f.Perturbed, f.IsFrozen}));
            FzSortByDate(*vals, f.Date);
            if (vals->IsOnRecord()) firstUnfrozen = vals->TFldValue(f.Date).AsDate();
            for (; !vals->EoforEmpty(); vals->Next()) {
                const TDateTime d = vals->TFldValue(f.Date).AsDate();
                if (d <= 0) continue;
                if (vals->TFldValue(f.MissingPrices).AsBoolean() && d < valLimit) valLimit = d;
                if (vals->TFldValue(f.Perturbed).AsBoolean() && d - 1 < FreezeDate) FreezeDate = d - 1;
                if (d <= FreezeDate && d < valLimit) FzSetFlag(*vals, f.IsFrozen, true);
            }
            FzSave(*vals);
        }

        if (RecSet.Has(rt::PTR)) {
            // Transactions up to the last frozen valuation stay with it even when the freeze date fell
            // before it.
            TDateTime trLimit = FreezeDate;
            if (firstUnfrozen > 0) {
                auto prior = GetLatestPVLrecPriorToDate(AcctNum, firstUnfrozen, ByteSet(), "PVL_Date");
                const TDateTime d = FzDateOf(prior, FzPvl().Date);
                // Without an earlier valuation the row choice answers with the day itself: not "before".
                if (d > trLimit && d < firstUnfrozen) trLimit = d;
            }
            const int frozenFld = FzFrozenFld(rt::PTR);
            auto trans = GetUnfrozenPfRecs(rt::PTR, AcctNum, trLimit, FzSelect(rt::PTR, {kFzDateFld, frozenFld}));
            for (trans->FsFirst(); !trans->EoforEmpty(); trans->Next())
                if (trans->TFldValue(kFzDateFld).AsDate() > 0) FzSetFlag(*trans, frozenFld, true);
            FzSave(*trans);
        }

        if (RecSet.Has(rt::PPO)) {
            const int frozenFld = FzFrozenFld(rt::PPO);
            auto positions =
                GetUnfrozenPfRecs(rt::PPO, AcctNum, FreezeDate, FzSelect(rt::PPO, {kFzDateFld, frozenFld}));
            for (positions->FsFirst(); !positions->EoforEmpty(); positions->Next()) {
                const TDateTime d = positions->TFldValue(kFzDateFld).AsDate();
                if (d > 0 && d <= FreezeDate && d < valLimit) FzSetFlag(*positions, frozenFld, true);
            }
            FzSave(*positions);
        }

        if (RecSet.Has(rt::PFT) && IsFundAcctg)
            ResetRecFreeze(rt::PFT, Fld(rt::PFT, "PFT_PortfolioId"), Fld(rt::PFT, "PFT_Date"), FzFrozenFld(rt::PFT),
                           AcctNum, FreezeDate);
    });
}

void TFsvOps::FreezeAccounts(const StringList& AcctList, TDateTime BatchDate) {
    Progress("FreezeAccounts");
    if (dated::Today() - BatchDate > kFzMaxBatchAgeDays || FSUserPrefs_->FreezeMonths <= 0) return;
    const TDateTime freezeDate = BatchDate - FSUserPrefs_->FreezeMonths * kFzDaysPerFreezeMonth;
    Progress("Freezing Portfolio records older than " + FormatUserDate(freezeDate));
    const FzPvlFields& f = FzPvl();
    for (int i = 0; i < AcctList.Count(); ++i) {
        const std::string& acct = AcctList[i];
        Progress("Freezing Acct#" + acct);
        auto latest = GetLatestPVLrecPriorToDate(acct, freezeDate + 1, ByteSet(), "PVL_Date,PVL_IsFrozen");
        if (!latest->IsOnRecord() || latest->TFldValue(f.IsFrozen).AsBoolean() ||
            latest->TFldValue(f.Date).AsDate() > freezeDate)
            continue;
        FreezePfRecs(acct, kFzFreezeTypes, freezeDate, false);
    }
}

std::unique_ptr<TADOrec> TFsvOps::GetLatestFrozenPfRec(std::uint8_t RecType, std::string_view AcctNum,
                                                       std::string_view SelectFldNames) {
    if (!kFzFreezeTypes.Has(RecType)) return nullptr;
    TFsvWhere where(RecType);
    where.AddTyped(kFzAcctFld, ftString, "=", std::string(AcctNum));
    where.Add(FzFrozenFld(RecType), "=", "True");
    where.AddDate(kFzDateFld, "LatestPrior", dated::Today() + 1);
    return where.Open(this, RecClassFor(RecType, TRecLookupKind::ForValue), SelectFldNames);
}

TDateTime TFsvOps::GetLatestFrozenPfDate(std::string_view AcctNum) {
    const auto dateColumn = [](std::uint8_t rectype) { return std::string(FieldNameById(rectype, kFzDateFld)); };
    TDateTime result = FzDateOf(GetLatestFrozenPfRec(rt::PVL, AcctNum, dateColumn(rt::PVL)), kFzDateFld);
    const TDateTime trans = FzDateOf(GetLatestFrozenPfRec(rt::PTR, AcctNum, dateColumn(rt::PTR)), kFzDateFld);
    if (trans > result) result = DateOf(trans);
    return result;
}

TDateTime TFsvOps::GetLatestFrozenValDateForAcct(std::string_view AccountNum) {
    const FzPvlFields& f = FzPvl();
    const TDateTime today = dated::Today();
    auto frozenOnly = std::make_unique<TWhereFldListObj>(std::string(FieldNameById(rt::PVL, f.IsFrozen)), ftBoolean,
                                                         "=", "True");
    auto rec = GetLatestPVLrecPriorToDate(AccountNum, today, ByteSet(), "PVL_Date", "LatestPrior",
                                          std::move(frozenOnly));
    TDateTime result = FzDateOf(rec, f.Date);
    // Without an earlier one the row choice answers with today's valuation: not "before today".
    if (result >= today) result = 0;
    if (result > 1) Progress(std::string(AccountNum) + " LastFreezeDate=" + FormatUserDate(result));
    return result;
}

void TFsvOps::ResetRecFreeze(std::uint8_t Rectype, int AcctFldId, int DateFldId, int FreezeFldId,
                             std::string_view AcctNum, TDateTime& NewFreezeDate) {
    Progress("ResetRecFreeze " + std::string(AcctNum) + " Rectype=" + std::string(RecTypeFieldPrefix(Rectype)));
    const TDateTime lastFrozen =
        FzDateOf(GetLatestFrozenPfRec(Rectype, AcctNum, std::string(FieldNameById(Rectype, kFzDateFld))), kFzDateFld);
    if (Rectype == rt::PVL) {
        const FzPvlFields& f = FzPvl();
        const ByteSet perturbedOnly{3};
        auto perturbed = GetNextPVLrecAfterDate(AcctNum, 1, perturbedOnly, "PVL_Date");
        if (perturbed->IsOnRecord() && perturbed->TFldValue(f.Date).AsDate() < NewFreezeDate)
            NewFreezeDate = perturbed->TFldValue(f.Date).AsDate() - 1;
    }
    const TRecClass cls = RecClassFor(Rectype, TRecLookupKind::ForValue);
    const std::string select = FzSelect(Rectype, {AcctFldId, DateFldId, FreezeFldId});
    const TDateTime freezeDate = NewFreezeDate;

    Atomically([&] {
        // Unfreeze what lies after the new boundary; the day right after it keeps its flag.
        TFsvWhere later(Rectype);
        later.Add(AcctFldId, "=", std::string(AcctNum));
        later.AddDate(DateFldId, ">", freezeDate + 1);
        later.AddDate(DateFldId, "<", dated::Today() + kFzOpenTopDays + 1);
        auto unfreeze = later.Open(this, cls, select);
        FzSortByDate(*unfreeze, DateFldId);
        if (unfreeze->IsOnRecord() && unfreeze->TFldValue(FreezeFldId).AsBoolean()) {
            for (; !unfreeze->EoforEmpty(); unfreeze->Next())
                if (unfreeze->TFldValue(FreezeFldId).AsBoolean()) FzSetFlag(*unfreeze, FreezeFldId, false);
            FzSave(*unfreeze);
        }

        // Freeze back from the new boundary to the first row already frozen.
        TFsvWhere upTo(Rectype);
        upTo.Add(AcctFldId, "=", std::string(AcctNum));
        upTo.AddDate(DateFldId, ">", lastFrozen);
        upTo.AddDate(DateFldId, "<", freezeDate + 1);
        auto freeze = upTo.Open(this, cls, select);
        FzSortByDate(*freeze, DateFldId);
        for (freeze->FsLast(); freeze->IsOnRecord() && !freeze->Bof(); freeze->Prior()) {
            if (freeze->TFldValue(FreezeFldId).AsBoolean()) break;
            FzSetFlag(*freeze, FreezeFldId, true);
        }
        FzSave(*freeze);
    });
}

}  // namespace qv
