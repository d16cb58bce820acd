#pragma once
// Credit interest generation (job 37): the interest an account's cash balance, or a money-market or
// foreign-currency holding, earns or costs over a period. One interest row per rate row (the
// account's interest-rate rows for cash, the security's distribution rows for a holding), each
// computed from the average balances since the previous one. A rerun over a period replaces the
// interest rows an earlier run made in it.
#include <string>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTypes.h"
#include "platform/rtl/DateTime.h"

namespace qv {

class TADOrec;
class TPTRrec;

class TCreditInterestGen final : public TBatchOperation<> {
public:
    // Today as start, end and payment date; the account's cash.
    explicit TCreditInterestGen(TBatchOpsArgs args);

    // After the base: equal start and end dates start a day earlier; then the start must be set and
    // before the end, and the end not after the payment date ("Valid start, end and payment dates
    // must be specified.", given back only, not said).
    bool ValidInputData(std::string& ErrorMsg) override;

    // One account's interest rows of the run's symbol, each written (and the account recomputed, or
    // the row sent to the blotter) before the next is worked out. StartDate serves as the previous
    // interest date meanwhile and is put back afterwards.
    void InterestForAccount(const std::string& AcctNum);

    TDateTime StartDate;     // start of the period, without time
    TDateTime EndDate;
    SymbolStr AssetSymbol;   // the holding that earns interest; empty: the cash, "(CASH)" once run
    TDateTime PaymentDate;   // checked, not read by the generation
    bool CreditOnly = false; // carried for the callers, not read
    bool DebitOnly = false;  // cash interest: only the debit interest is charged

protected:
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    // Inserts the interest row of the current rate row into Trans and computes it; false (the
    // insert cancelled) when no day has passed since the previous interest date.
    bool AddInterestRow(TPTRrec& Trans, TADOrec& Rate, const std::string& Acct, bool Foreign);

    std::string Symbol_;      // of the run: AssetSymbol trimmed, "(CASH)" for the cash
    std::string Currency_;    // the holding's currency
    bool IsFornCash_ = false; // the holding is a currency itself
};

}  // namespace qv
