#pragma once
// Reconciliation of a list of accounts with the custodian's data, and the joining of trades the
// custodian delivered as several rows; both work account by account through the facade.
#include <string>

#include "batch/fsv_BchOps.h"
#include "platform/rtl/DateTime.h"

namespace qv {

// Positions (job 18), open lots (29) or realized gains (30), by OrvandelJobId; any other id walks
// the accounts without reconciling them. An account whose starting portfolio is built from the
// custodian's rows in this run is not reconciled in it. The first failing account stops the run.
class TBatchOrvandelBatchRecon final : public TBatchOperation<TOrvandelBatchRecon> {
public:
    using TBatchOperation::TBatchOperation;

protected:
    void RunBatchOperations(StringList& SelAcctList) override;

private:
    void ReconcileAccount(const std::string& Acct);
};

class TBatchConsolidateSplitTransactions final : public TBatchOperation<> {
public:
    explicit TBatchConsolidateSplitTransactions(TBatchOpsArgs args);

    TDateTime StartDate = 2.0;  // 1 January 1900
    TDateTime EndDate;          // today
    double PricePercent = 1;    // largest trade-price difference of rows joined, in percent

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;
};

}  // namespace qv
