#pragma once
// Currency revaluation (job 38): every selected account whose base currency is the old currency is
// put into the new one, and every stored amount, price and value of the account (the account and
// client rows, its security settings, transactions, positions, valuations and fund-accounting rows)
// is multiplied by the conversion factor. Each account converts as one unit: one that fails half-way
// is left wholly in the old currency, and a later run converts it.
#include <cstdint>
#include <string>

#include "batch/fsv_BchOps.h"
#include "foundation/QVTypes.h"

namespace qv {

class TCurrencyRevaluation final : public TBatchOperation<> {
public:
    explicit TCurrencyRevaluation(TBatchOpsArgs args);

    // After the base: both symbols given (trimmed), then a factor other than 1; a failure is also
    // said through Progress.
    bool ValidInputData(std::string& ErrorMsg) override;

    // One account (cut to its width): nothing unless its base currency is exactly OldCurrencySymbol
    // and not NewCurrencySymbol in any case; otherwise every table is converted and written in one
    // database transaction, then the "Converted" line with the counts. A database error undoes the
    // whole account and reaches the caller.
    void ConvertAccount(const std::string& AcctNum);

    SymbolStr OldCurrencySymbol;  // the currency the accounts are in now
    SymbolStr NewCurrencySymbol;  // the currency they are put in
    double ConversionFactor = 1.0;
    std::int32_t DecimalPrecision = 2;  // published for the client programs; no value is re-rounded to it

protected:
    // Without both symbols nothing is converted and the run fails with the symbol message (the job
    // runner never asks ValidInputData); a factor of 1 still runs.
    void RunBatchOperations(StringList& SelAcctList) override;
    void AddPublished(TPublishedView& View) override;

private:
    bool SymbolsGiven() const;
};

}  // namespace qv
