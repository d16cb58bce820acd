#pragma once
// Spin-off generation (job 40): shares of a parent security give rise to shares of up to five new
// securities in each selected account, and the parent's cost basis is split among them by fixed
// percentages. Every open lot of the parent gets a delivery of the cost that leaves it and a receipt
// of each new security carrying the lot's opening date, with cash in lieu of fractional shares and
// optional taxable and non-taxable cash. Earlier rows of the same event are removed or turned into
// memo rows first.
#include <string>
#include <string_view>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TOpenLot;
class TPTRrec;

class TSecuritySpinOffGeneration final : public TBatchOperation<> {
public:
    explicit TSecuritySpinOffGeneration(TBatchOpsArgs args);

    // After the base: the dates, the parent symbol, the first spun-off security, and the cost
    // percentages (see BalanceCostBasisPcts, which may set the parent's).
    bool ValidInputData(std::string& ErrorMsg) override;

    // One account: the earlier rows of the event, then a delivery and receipts for each open lot of the
    // parent held on ExDate, the cash rows, written and recomputed (or sent to the blotter) at the end.
    void SpinOffForAccount(const std::string& AcctNum);
    // The current account's rows of the event in the window ExDate - 1 .. SpinOffDate + 1: the ones an
    // earlier run made are deleted, the others (a custodian's, say) become memo rows.
    void DeleteOrMMOexistingRecs();
    // Inserts a generated row of the current account for the record's symbol, upper-cased, described
    // "* SpinOff from " + the parent symbol, and leaves it in insert state for the caller.
    void AddSpinOffTrans(TPTRrec& Rows, const TSpinOffRec& SpinOffRec, std::string_view Tac, TDateTime ADate);

    // Element 0 is the parent: its Shares are the parent shares kept per share, its CostBasisPct the
    // percent of cost it keeps; elements 1 to 5 are the new securities (Shares 0: not taking part).
    TSpinOffRecAry SpinOffRecs{};
    bool FractionalShrsToCIL = true;
    double TaxableCash = 0;     // per parent share
    double NonTaxableCash = 0;  // per parent share, a return of capital
    TDateTime ExDate;           // the parent position is taken on this day
    TDateTime SpinOffDate;      // the date of the generated rows
    double MktValuePer = 0;     // market value per parent share of the moved part

protected:
    // Applies the cost-percentage rule first: the job runner never asks ValidInputData, and without the
    // rule the new securities would receive cost the parent keeps. A split that does not sum to 100
    // raises before anything is written.
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    // The percentages of all six elements must sum to 100; a parent still at its default 100 instead
    // keeps 200 - the sum, what the others do not take. False when neither holds.
    bool BalanceCostBasisPcts();
    // The rows of one open lot (quantity Q) of the parent.
    void AddLotTrans(TPTRrec& Rows, const TOpenLot& Lot, double Q);
    // The cash row of one per-share amount, when it is not 0.
    void AddCashTrans(TPTRrec& Rows, std::string_view Tac, double PerShare, double ParentShares);
    // Deletes the rows of Rows an earlier run made; with MemoOthers the others become memo rows,
    // without it they stay as they are. Writes the set.
    // True when a row was deleted or made a memo.
    bool DeleteOrMMO(TADOrec& Rows, bool MemoOthers);

    std::string CurAcct_;  // the account SpinOffForAccount works on
};

}  // namespace qv
