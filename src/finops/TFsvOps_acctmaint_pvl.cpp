// The valuations and positions of a merge: the source's valuations from the transfer date on, each
// merged into the destination's valuation of its date (positions added into the matching ones or
// moved) or moved to the destination whole. The rows of the whole range are read once per account
// and table, and written in batches, rather than queried a valuation at a time.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finops/RecordOps.h"
#include "finops/TFsvOps.h"
#include "finops/TFsvOps_acctmaint_util.h"
#include "finops/TFsvOps_dated_util.h"
#include "foundation/ByteSet.h"
#include "foundation/QVUtils_dates.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "schema/fsv_ADOrec.h"
#include "schema/fsv_PPOfields.h"
#include "schema/fsv_PVLfields.h"

namespace qv::acctmaint {

namespace {

constexpr const char* kMvSumCaller = "MergeAccounts";
// The figures of a source position added into the matching destination position.
constexpr int kMvQtyFields[] = {ppof::Position, ppof::UnSettledQty};
constexpr int kMvMoneyFields[] = {ppof::LocalAccrued, ppof::LocValue, ppof::Accrued,      ppof::Value,
                                  ppof::LocCost,      ppof::Cost,     ppof::CumAdditions, ppof::CumRemovals,
                                  ppof::UnSettledAmt};

// Orders the set by its sort keys with the date first and without the account: the rows of a day
// then lie together in ascending days, and writing the account moves no row.
void MvOrderByDay(TADOrec& rows, std::string_view dateCol, std::string_view acctCol) {
    std::string sort = std::string(dateCol) + " ASC";
    const std::string keys = rows.Sort();
    std::size_t start = 0;
    while (start < keys.size()) {
        const std::size_t comma = std::min(keys.find(',', start), keys.size());
        const std::string key = Trim(std::string_view(keys).substr(start, comma - start));
        const std::string column = key.substr(0, key.find(' '));
        if (!key.empty() && !SameText(column, dateCol) && !SameText(column, acctCol)) sort += ", " + key;
        start = comma + 1;
    }
    rows.SetSort(sort);
}

// Makes the row at the 1-based position current.
void MvGoTo(TADOrec& rows, int recNo) {
    if (rows.Eof()) rows.Last();
    rows.MoveBy(recNo - rows.RecNo());
}

// The rows of one day in a set ordered by day: from its first row's position, count rows.
struct MvSpan {
    int first = 0;
    int count = 0;
};

// Walks on from the current row past the earlier days and over the rows of the day.
MvSpan MvSeekDay(TADOrec& rows, int dateFld, TDateTime day) {
    MvSpan span;
    if (!rows.IsOnRecord()) return span;
    while (!rows.EoforEmpty() && Day(rows, dateFld) < day) rows.Next();
    if (rows.EoforEmpty() || Day(rows, dateFld) != day) return span;
    span.first = rows.RecNo();
    while (!rows.EoforEmpty() && Day(rows, dateFld) == day) {
        ++span.count;
        rows.Next();
    }
    return span;
}

bool MvSameSubPosition(TADOrec& a, TADOrec& b) {
    for (const int fld : {ppof::AcctID, ppof::ShortLong, ppof::Strategy})
        if (!SameText(Text(a, fld), Text(b, fld))) return false;
    return true;
}

// The merge of the source's valuations: the sets of the whole range, walked day by day in ascending
// days (the merged days all lie before the moved ones), with each day's rows reached by position.
class MvRun {
public:
    MvRun(const TMerge& m, TDateTime lastNew) : m_(m), lastNew_(lastNew) {}

    void Run() {
        TFsvOps& ops = m_.Ops;
        const TDateTime top = dated::Today() + kEveryRowDays;
        srcVals_ =
            ops.GetPVLrecsForDateRange(m_.S, m_.D, top, "PVL_Sequence,PVL_ClientAccountNumber,PVL_Date,PVL_Perturbed");
        if (!srcVals_ || !srcVals_->IsOnRecord()) return;
        MvOrderByDay(*srcVals_, "PVL_Date", "PVL_ClientAccountNumber");
        TDateTime firstMerged = 0, lastMerged = 0;
        for (srcVals_->FsFirst(); !srcVals_->EoforEmpty(); srcVals_->Next()) {
            const TDateTime day = Day(*srcVals_, pvlf::Date);
            if (!Merged(day)) continue;
            if (firstMerged == 0) firstMerged = day;
            lastMerged = day;
        }
        srcPos_ = ops.GetPPOrecsForDateRange(m_.S, "*", m_.D, top, "*");
        MvOrderByDay(*srcPos_, "PPO_Date", "PPO_ClientAccountNumber");
        destVals_ = ops.GetPVLrecsForDateRange(m_.T, m_.D, top, "*");
        if (destVals_->IsOnRecord())
            for (destVals_->FsFirst(); !destVals_->EoforEmpty(); destVals_->Next())
                destValByDay_.try_emplace(Day(*destVals_, pvlf::Date), destVals_->GetBookmark());
        if (firstMerged > 0) {
            destPos_ = ops.GetPPOrecsForDateRange(m_.T, "*", firstMerged, lastMerged, "*");
            MvOrderByDay(*destPos_, "PPO_Date", "PPO_ClientAccountNumber");
            if (destPos_->IsOnRecord()) destPos_->FsFirst();
        }

        if (srcPos_->IsOnRecord()) srcPos_->FsFirst();
        srcVals_->FsFirst();
        while (!srcVals_->EoforEmpty()) {
            const TDateTime day = Day(*srcVals_, pvlf::Date);
            if (Merged(day)) {
                MergeDay(day);
                // The merged source row goes; the next one becomes current.
                srcVals_->FsDelete();
            } else {
                MoveDay(day);
                srcVals_->Next();
            }
        }
        destVals_->UpdateBatch(arAll);
        srcPos_->UpdateBatch(arAll);
        srcVals_->UpdateBatch(arAll);
    }

private:
    bool Merged(TDateTime day) const { return !m_.RenumberNonSyncd && day < lastNew_; }

    void MergeDay(TDateTime day) {
        TFsvOps& ops = m_.Ops;
        auto destVal = destValByDay_.find(day);
        if (destVal == destValByDay_.end()) {
            ops.Progress("NewPVLrec.IsEmpty .. creating new record ");
            destVals_->FsAppend();
            destVals_->SeTFld(pvlf::ClientAccountNumber, Variant(m_.T));
            destVals_->SeTFld(pvlf::Date, Variant::FromDate(day));
            dated::PostOpenRow(*destVals_);
            // A row the record layer did not take stays away.
            if (destVals_->IsOnRecord() && Day(*destVals_, pvlf::Date) == day &&
                SameText(Text(*destVals_, pvlf::ClientAccountNumber), m_.T))
                destVal = destValByDay_.emplace(day, destVals_->GetBookmark()).first;
        }
        ops.Progress("Merging Syncd valuations, etc. Date=" + FormatUserDate(day));
        if (destVal == destValByDay_.end()) {
            ops.Progress("NewPVLrec is empty ");
            return;
        }
        // A second valuation row of the day finds the day's positions handled already.
        const MvSpan src = MvSeekDay(*srcPos_, ppof::Date, day);
        for (int i = 0; i < src.count; ++i) {
            MvGoTo(*srcPos_, src.first + i);
            srcPos_->SeTFld(ppof::AcctID, Variant(m_.Tag));
        }
        ops.Progress(m_.S + " OldPPOrecs.count=" + std::to_string(src.count));
        // The first of T's positions of the day in each symbol.
        std::map<std::string, int> destFirst;
        const MvSpan dest = MvSeekDay(*destPos_, ppof::Date, day);
        for (int i = 0; i < dest.count; ++i) {
            MvGoTo(*destPos_, dest.first + i);
            destFirst.try_emplace(UpperCase(Text(*destPos_, ppof::Symbol)), dest.first + i);
        }
        std::vector<int> added;
        for (int i = 0; i < src.count; ++i) {
            MvGoTo(*srcPos_, src.first + i);
            const std::string symbol = Text(*srcPos_, ppof::Symbol);
            ops.Progress(FormatUserDate(day) + " Symbol=" + symbol);
            const auto first = destFirst.find(UpperCase(symbol));
            if (first != destFirst.end()) MvGoTo(*destPos_, first->second);
            if (first != destFirst.end() && MvSameSubPosition(*srcPos_, *destPos_)) {
                AddInto(*destPos_, *srcPos_);
                added.push_back(src.first + i);
            } else {
                srcPos_->SeTFld(ppof::ClientAccountNumber, Variant(m_.T));
            }
        }
        // The valuation sums T's positions of the day as stored, the moved ones among them.
        destPos_->UpdateBatch(arAll);
        srcPos_->UpdateBatch(arAll);
        destVals_->GotoBookmark(destVal->second);
        RecordOps()->SumPVLrecFromPPOrecs(*destVals_, nullptr, kMvSumCaller, false);
        destVals_->UpdateBatch(arAll);
        // From the last, so that the positions of the others stay as they were.
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            MvGoTo(*srcPos_, *it);
            srcPos_->FsDelete();
        }
        srcPos_->UpdateBatch(arAll);
        ops.Progress("Merging Syncd valuations done");
    }

    static void AddInto(TADOrec& dest, TADOrec& src) {
        dest.FsEdit();
        for (const int fld : kMvQtyFields)
            dest.SeTFld(fld, Variant(dest.TFldValue(fld).AsDouble() + src.TFldValue(fld).AsDouble()));
        for (const int fld : kMvMoneyFields)
            dest.SeTFld(fld, Variant(dest.TFldValue(fld).AsCurrency() + src.TFldValue(fld).AsCurrency()));
        dated::PostOpenRow(dest);
    }

    void MoveDay(TDateTime day) {
        TFsvOps& ops = m_.Ops;
        ops.Progress("RenumberNonSyncdValuations, etc.");
        // T's own valuation of the day goes first, with its positions and fund share rows, so that
        // the positions moved in stay with the moved valuation.
        const auto destVal = destValByDay_.find(day);
        const bool replaced = destVal != destValByDay_.end();
        if (replaced) {
            destVals_->GotoBookmark(destVal->second);
            RecordOps()->DeleteWithDependents(*destVals_);
            destVals_->UpdateBatch(arAll);
            destValByDay_.erase(destVal);
        }
        const MvSpan src = MvSeekDay(*srcPos_, ppof::Date, day);
        if (src.count > 0) MvGoTo(*srcPos_, src.first);
        for (int i = 0; i < src.count; ++i, srcPos_->Next()) {
            srcPos_->FsEdit();
            srcPos_->SeTFld(ppof::AcctID, Variant(m_.Tag));
            srcPos_->SeTFld(ppof::ClientAccountNumber, Variant(m_.T));
            dated::PostOpenRow(*srcPos_);
        }
        srcVals_->FsEdit();
        // A perturbed valuation is rebuilt by the engine's recompute pass.
        if (replaced) srcVals_->SeTFld(pvlf::Perturbed, Variant(true));
        srcVals_->SeTFld(pvlf::ClientAccountNumber, Variant(m_.T));
        dated::PostOpenRow(*srcVals_);
    }

    const TMerge& m_;
    const TDateTime lastNew_;
    std::unique_ptr<TADOrec> srcVals_;
    std::unique_ptr<TADOrec> srcPos_;
    std::unique_ptr<TADOrec> destVals_;
    std::unique_ptr<TADOrec> destPos_;
    std::map<TDateTime, Bookmark> destValByDay_;
};

}  // namespace

void MergeValuations(const TMerge& m, TDateTime LastNew) { MvRun(m, LastNew).Run(); }

}  // namespace qv::acctmaint
