/*
 * Runs two operations over a list of accounts: a reconciliation whose kind depends on the job
 * number, and a consolidation of split transactions within a date range. Both hand each account to
 * the facade in list order and finish with the closing progress line. Neither catches exceptions,
 * so the first failing account ends the run.
 */
#include "batch/fsv_BchRecon.h"

#include <cstdint>
#include <string>
#include <utility>

#include "finops/TFsvOps.h"
#include "foundation/QVTypes.h"

namespace qv {
namespace bchrecon_detail {

constexpr std::int32_t JobId(TOrvandelJobs job) { return static_cast<std::int32_t>(job); }

std::string AccountsText(int count) { return std::to_string(count) + " Accounts."; }

}  // namespace bchrecon_detail

void TBatchOrvandelBatchRecon::RunBatchOperations(StringList& SelAcctList) {
    using namespace bchrecon_detail;
    TBatchOperation::RunBatchOperations(SelAcctList);
    const int count = SelAcctList.Count();
    Progress("Executing Batch Reconciliation for " + AccountsText(count));
    for (int i = 0; i < count; ++i) {
        const std::string acct = SelAcctList[i];
        Progress("ProcessRecNo  " + acct);
        Progress("  Executing Batch Reconciliation for Account " + acct);
        ReconcileAccount(acct);  // the facade cuts it to its account-number field
        // The percentage is logged before the account's own Done line.
        AccountLoopProgress(i, count);
        Progress("  Done  Batch Reconciliation for Account " + acct);
    }
    AccountLoopDone();
    // A failing account raises out of the loop, so every account that got here succeeded.
    Progress("SuccessCount " + std::to_string(count));
    Progress("FailureCount 0");
    Progress("Completed Batch Recon for " + AccountsText(count));
}

void TBatchOrvandelBatchRecon::ReconcileAccount(const std::string& Acct) {
    using namespace bchrecon_detail;
    TFsvOps& ops = FsvOps();
    if (OrvandelJobId == JobId(TOrvandelJobs::tManualReconJob)) {
        // The update against existing records runs only when the initialisation returns false; the
        // open-lot branch follows the same pattern. A job number matching none of the three
        // reconciles nothing.
        if (!ops.InitializePortfolioFromARCrecs(Acct)) ops.UpdateARCrecsVsPPOrecs(Acct);
    } else if (OrvandelJobId == JobId(TOrvandelJobs::tOpenLotReconJob)) {
        if (!ops.InitializePortfolioFromCOLrecs(Acct)) ops.UpdateCOLrecsVsPfrecs(Acct);
    } else if (OrvandelJobId == JobId(TOrvandelJobs::tRGainsReconJob)) {
        ops.UpdateCRGrecsVsPfrecs(Acct);
    }
}

TBatchConsolidateSplitTransactions::TBatchConsolidateSplitTransactions(TBatchOpsArgs args)
    : TBatchOperation(std::move(args)), EndDate(Date()) {}

void TBatchConsolidateSplitTransactions::RunBatchOperations(StringList& SelAcctList) {
    for (int i = 0; i < SelAcctList.Count(); ++i) {
        const std::string acct = SelAcctList[i];
        Progress(acct);
        FsvOps().ConsolidateSplitTransactions(acct, StartDate, EndDate, PricePercent);
    }
    AccountLoopDone();
}

void TBatchConsolidateSplitTransactions::AddPublished(TPublishedView& View) {
    // The base entries go in first, so their positions stay the same. The getters capture this
    // operation, so the view must not outlive it, and the empty last member makes each entry
    // read-only.
    TBatchOperation::AddPublished(View);
    View.push_back({"StartDateStr", [this] { return PublishedDate(StartDate); }, {}});
    View.push_back({"EndDateStr", [this] { return PublishedDate(EndDate); }, {}});
    View.push_back({"PricePercentStr", [this] { return PublishedNumber(PricePercent); }, {}});
}

}  // namespace qv
