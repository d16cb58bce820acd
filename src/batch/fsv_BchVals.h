#pragma once
// Keeping the stored valuations of many accounts current: the batch valuation with its repricing,
// symbol re-initialisation, month-end freeze request and purge; the month-end freeze itself; and
// the valuation utilities (position changes applied on a date, valuations deleted over a range).
#include <string>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TBatchOrvandelBatchValuations final : public TBatchOperation<TOrvandelBatchValuations> {
public:
    using TBatchOperation::TBatchOperation;

    // Element 2 of the dialog array, cut to its day, becomes EffectiveDate and StartDate.
    void SetBatchDlgParams(const Variant& BatchParams) override;
    // Recomputes the symbol and exchange-rate fields of the accounts' transactions and positions of
    // each symbol from BatchDate on; an empty symbol list does nothing.
    void ReinitPFRecordsForSymbols(TDateTime BatchDate, const StringList& SelAcctList,
                                   const StringList& Symbols);
    // Deletes the accounts' unfrozen valuations (with their positions) from the start of the range
    // up to EndDate, moved back by SameYrOnly, SaveMostRecentMonth and SaveMostRecentQtr. PurgeType
    // beyond purge_NoPurge and ExcludeFrozen change nothing.
    void PurgeBatchValuations(const StringList& SelAcctList, TPurgeType PurgeType, TDateTime EndDate,
                              bool SameYrOnly, bool SaveMostRecentMonth, bool SaveMostRecentQtr, bool ExcludeFrozen);

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    TDateTime BatchDate() const;
    void ReportSkippedAccounts(const StringList& Accounts, TDateTime Batch);
    // Prices the positions of FixupSymbList ("*" for every symbol when it is empty) from Batch on,
    // once per symbol and date, and re-sums the valuations whose positions moved.
    void Reprice(const StringList& Accounts, TDateTime Batch);
    void SubmitFreezeJob(const StringList& Accounts, TDateTime Batch);
    void Purge(const StringList& Accounts, TDateTime Batch);
};

// Freezes the accounts' stored records at a month end (job 28).
class TBatchValsFreezeAccounts final : public TBatchOperation<> {
public:
    using TBatchOperation::TBatchOperation;

    // Only on the last day of its month or from its month's last business day on; otherwise nothing.
    void FreezeAccounts(const StringList& AccountList, TDateTime FreezeDate);
};

class TBatchOrvandelBatchValUtils final : public TBatchOperation<TOrvandelBatchValUtils> {
public:
    using TBatchOperation::TBatchOperation;

    // Every valuation of the accounts in the range, with its positions and fund shares.
    void DeleteValuations(const StringList& BVAccountList, TDateTime FromDate, TDateTime ToDate);

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
};

}  // namespace qv
